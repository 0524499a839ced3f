/*
 * Parses WAV bytes afresh on each call and yields either the clip's rate and length, or its first
 * channel as floats. Both functions give nothing when parsing fails, and they share no state.
 */
#include "screens/main/VerificationClip.h"

#include "platform/linux/QtAudioClipPlayer.h"

namespace talvenor::verificationClip {

std::optional<Format> format(const QByteArray &wav)
{
    const std::optional<WavClip> clip = WavClip::parse(wav);
    if (!clip)
        return std::nullopt;
    const int rate = clip->format.sampleRate();
    // Whole division, so an incomplete last frame is not counted.
    const qsizetype frames = clip->samples.size() / clip->format.bytesPerFrame();
    return Format{rate, rate >= 1 ? double(frames) / rate : 0};
}

std::optional<std::vector<float>> samples(const QByteArray &wav, int sampleRate)
{
    const std::optional<WavClip> clip = WavClip::parse(wav);
    if (!clip || clip->format.sampleRate() != sampleRate || clip->format.sampleFormat() != QAudioFormat::Int16)
        return std::nullopt;
    const int frameBytes = clip->format.bytesPerFrame();
    if (frameBytes < 2)
        return std::nullopt;
    const qsizetype frames = clip->samples.size() / frameBytes;
    std::vector<float> mono(std::size_t(frames), 0.0f);
    for (qsizetype frame = 0; frame < frames; ++frame) {
        const auto *bytes = reinterpret_cast<const uchar *>(clip->samples.constData() + frame * frameBytes);
        // Samples are little-endian: bytes 00 80 give 0x8000, which is -32768 as signed and -1.0
        // after scaling; the highest, 32767, stays just below 1.
        const auto value = qint16(quint16(bytes[0]) | (quint16(bytes[1]) << 8));
        mono[std::size_t(frame)] = float(value) / 32768.0f;
    }
    return mono;
}

} // namespace talvenor::verificationClip
