/*
 * Loads a recording for the theme previews and works out which of its samples belong to a display
 * frame. Loading reads all channels, averages them to mono, and resamples linearly unless the
 * rates already agree. The resulting sequence carries its own rate, which
 * previewFrameSampleRange() divides by the frame rate to place each frame. Both halves round
 * through roundedIndex(), which yields nothing instead of an index out of range.
 */
#include "theme/ThemePreviewAudio.h"

#include "platform/AudioFileReader.h"

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace talvenor {

namespace {

constexpr qint64 kLargestFrameCount = 4'294'967'295;

bool isPositiveFinite(double value)
{
    return std::isfinite(value) && value > 0;
}

// Rounds halves away from zero; none when the result does not fit the index range.
std::optional<long long> roundedIndex(double value)
{
    const double rounded = std::round(value);
    // The bound lies just under 2^63, about 9.223e18, because casting a larger double to long long
    // is undefined.
    if (!std::isfinite(rounded) || rounded >= 9.2e18 || rounded <= -9.2e18)
        return std::nullopt;
    return static_cast<long long>(rounded);
}

// Needs at least one channel, each with `frames` samples or more; the caller takes the shortest
// channel's length for that.
std::vector<float> monoMix(const std::vector<std::vector<float>> &channels, std::size_t frames)
{
    std::vector<float> mono(frames);
    const float count = float(channels.size());
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (const std::vector<float> &channel : channels)
            sum += channel[frame];
        mono[frame] = sum / count;
    }
    return mono;
}

} // namespace

ThemePreviewAudioSequence loadThemePreviewAudio(AudioFileReader &reader, const QString &filePath,
                                                double targetSampleRate)
{
    using Kind = ThemePreviewAudioError::Kind;
    if (!isPositiveFinite(targetSampleRate))
        throw ThemePreviewAudioError(Kind::invalidFormat);

    QString reason;
    std::unique_ptr<AudioFileSource> file = reader.open(filePath, &reason);
    if (!file)
        throw ThemeFileError(reason);
    const double fileRate = file->sampleRate();
    const int channelCount = file->channelCount();
    const qint64 length = file->frameLength();
    if (length <= 0 || length > kLargestFrameCount || channelCount <= 0 || !isPositiveFinite(fileRate))
        throw ThemePreviewAudioError(Kind::emptyAudio);

    std::vector<std::vector<float>> channels;
    try {
        if (const std::optional<QString> failure = file->readAll(channels))
            throw ThemeFileError(*failure);
    } catch (const std::bad_alloc &) {
        throw ThemePreviewAudioError(Kind::invalidFormat);
    } catch (const std::length_error &) {
        throw ThemePreviewAudioError(Kind::invalidFormat);
    }
    // The frames actually read: the shortest channel, at most the announced length.
    std::size_t frames = channels.empty() ? 0 : std::size_t(length);
    for (const std::vector<float> &channel : channels)
        frames = std::min(frames, channel.size());
    if (frames == 0)
        throw ThemePreviewAudioError(Kind::emptyAudio);

    const std::vector<float> mono = monoMix(channels, frames);
    const double sourceDuration = double(frames) / fileRate;
    const std::optional<long long> outputCount = roundedIndex(sourceDuration * targetSampleRate);
    if (!outputCount)
        throw ThemePreviewAudioError(Kind::invalidFormat);

    ThemePreviewAudioSequence sequence{.samples = {}, .sampleRate = targetSampleRate, .sourceDuration = sourceDuration};
    if (fileRate == targetSampleRate) {
        sequence.samples = mono;
        return sequence;
    }
    // A very short file still gives one sample: 1 frame at 48000 Hz, asked for at 16000 Hz, rounds
    // to 0.
    const std::size_t count = std::size_t(std::max(1LL, *outputCount));
    sequence.samples.resize(count);
    const double last = double(frames - 1);
    for (std::size_t index = 0; index < count; ++index) {
        // From 8000 to 16000 Hz, index 1 lands at 0.5, halfway between frames 0 and 1. With two
        // frames, index 3 would land at 1.5 and is held at 1.
        const double position = std::min(double(index) * fileRate / targetSampleRate, last);
        const std::size_t below = std::size_t(position);
        const std::size_t next = std::min(below + 1, frames - 1);
        const float fraction = float(position - double(below));
        sequence.samples[index] = mono[next] * fraction + (1 - fraction) * mono[below];
    }
    if (sequence.samples.empty())
        throw ThemePreviewAudioError(Kind::emptyAudio);
    return sequence;
}

std::optional<PreviewFrameSampleRange> previewFrameSampleRange(long long frameIndex, double framesPerSecond,
                                                               const ThemePreviewAudioSequence &sequence)
{
    // Written as !(x > 0) so that NaN is refused too.
    if (frameIndex < 0 || !(framesPerSecond > 0) || !(sequence.sampleRate > 0))
        return std::nullopt;
    const double samplesPerFrame = sequence.sampleRate / framesPerSecond;
    const std::optional<long long> first = roundedIndex(double(frameIndex) * samplesPerFrame);
    // A frame ends where the next begins, so rounding leaves no gap or overlap: at 16000 Hz and 60
    // frames per second the ranges are [0, 267), [267, 533), [533, 800).
    const std::optional<long long> end = roundedIndex((double(frameIndex) + 1) * samplesPerFrame);
    if (!first || !end)
        return std::nullopt;
    const long long limitedEnd = std::min<long long>(*end, static_cast<long long>(sequence.samples.size()));
    // Empty past the last sample, and also when the frame rate exceeds the sample rate and both
    // ends round to the same index.
    if (limitedEnd <= *first)
        return std::nullopt;
    return PreviewFrameSampleRange{std::size_t(*first), std::size_t(limitedEnd)};
}

} // namespace talvenor
