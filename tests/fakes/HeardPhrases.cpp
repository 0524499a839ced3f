#include "fakes/HeardPhrases.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace talvenor::testing {

namespace {

// The quietest loudness told apart, in decibels below full scale: the test's pauses are true
// silence, the tone around its speech lies near -43 dB.
constexpr double kFloorDecibels = -60.0;
constexpr int kFramesPerSecond = 100;
// A phrase may reach this far past either end of a clip (a cut close to the speech).
constexpr double kOverhangShare = 0.2;
// Below this a clip resembles no phrase. A phrase lines up with its own clip at 0.9 and more,
// with another phrase's clip at 0.6 and less.
constexpr double kLeastLikeness = 0.8;

struct DecodedAudio {
    std::vector<float> samples; // the first channel
    int rate = 0;
};

// The uploaded bytes as libavformat reads them: from memory, seekable (an M4A file's index may
// come after its samples).
struct MemoryReader {
    const QByteArray &bytes;
    qsizetype position = 0;

    static int read(void *opaque, uint8_t *buffer, int size)
    {
        auto *reader = static_cast<MemoryReader *>(opaque);
        const qsizetype count = std::min<qsizetype>(size, reader->bytes.size() - reader->position);
        if (count <= 0)
            return AVERROR_EOF;
        std::memcpy(buffer, reader->bytes.constData() + reader->position, std::size_t(count));
        reader->position += count;
        return int(count);
    }

    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *reader = static_cast<MemoryReader *>(opaque);
        if (whence & AVSEEK_SIZE)
            return reader->bytes.size();
        qsizetype target = -1;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: target = qsizetype(offset); break;
        case SEEK_CUR: target = reader->position + qsizetype(offset); break;
        case SEEK_END: target = reader->bytes.size() + qsizetype(offset); break;
        default: break;
        }
        if (target < 0 || target > reader->bytes.size())
            return -1;
        reader->position = target;
        return target;
    }
};

struct IoContextDeleter {
    void operator()(AVIOContext *context) const
    {
        av_freep(&context->buffer); // libavformat may have replaced the buffer it was given
        avio_context_free(&context);
    }
};
struct InputDeleter {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

// The first channel of `frame` appended to `samples`; false for a sample format not read here.
bool appendFirstChannel(const AVFrame &frame, std::vector<float> &samples)
{
    const int channels = std::max(1, frame.ch_layout.nb_channels);
    for (int i = 0; i < frame.nb_samples; ++i) {
        switch (frame.format) {
        case AV_SAMPLE_FMT_FLTP: samples.push_back(reinterpret_cast<const float *>(frame.data[0])[i]); break;
        case AV_SAMPLE_FMT_FLT: samples.push_back(reinterpret_cast<const float *>(frame.data[0])[i * channels]); break;
        case AV_SAMPLE_FMT_S16P: samples.push_back(reinterpret_cast<const int16_t *>(frame.data[0])[i] / 32768.0f); break;
        case AV_SAMPLE_FMT_S16:
            samples.push_back(reinterpret_cast<const int16_t *>(frame.data[0])[i * channels] / 32768.0f);
            break;
        default: return false;
        }
    }
    return true;
}

std::optional<DecodedAudio> decoded(const QByteArray &bytes)
{
    constexpr int kBufferBytes = 4096;
    MemoryReader reader{bytes};
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferBytes));
    if (!buffer)
        return std::nullopt;
    std::unique_ptr<AVIOContext, IoContextDeleter> io(
        avio_alloc_context(buffer, kBufferBytes, 0, &reader, &MemoryReader::read, nullptr, &MemoryReader::seek));
    if (!io) {
        av_free(buffer);
        return std::nullopt;
    }
    AVFormatContext *opening = avformat_alloc_context();
    if (!opening)
        return std::nullopt;
    opening->pb = io.get();
    opening->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&opening, nullptr, nullptr, nullptr) < 0)
        return std::nullopt; // the context was freed by the failed open
    std::unique_ptr<AVFormatContext, InputDeleter> input(opening);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return std::nullopt;
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return std::nullopt;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::nullopt;

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!packet || !frame)
        return std::nullopt;
    DecodedAudio audio{{}, decoder->sample_rate};
    const auto takeFrames = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            const bool isRead = appendFirstChannel(*frame, audio.samples);
            av_frame_unref(frame.get());
            if (!isRead)
                return false;
        }
        return true;
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const bool isOurs = packet->stream_index == stream;
        const bool isSent = !isOurs || avcodec_send_packet(decoder.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        if (!isSent || (isOurs && !takeFrames()))
            return std::nullopt;
    }
    avcodec_send_packet(decoder.get(), nullptr); // the decoder's last frames
    if (!takeFrames() || audio.rate <= 0)
        return std::nullopt;
    return audio;
}

// Decibels per hundredth of a second, no lower than the floor.
std::vector<double> loudness(const std::vector<float> &samples, int rate)
{
    const std::size_t frame = std::size_t(std::max(1, rate / kFramesPerSecond));
    std::vector<double> levels;
    for (std::size_t from = 0; from + frame <= samples.size(); from += frame) {
        double energy = 0;
        for (std::size_t i = from; i < from + frame; ++i)
            energy += double(samples[i]) * double(samples[i]);
        levels.push_back(std::max(kFloorDecibels, 10.0 * std::log10(energy / double(frame) + 1e-12)));
    }
    return levels;
}

// The correlation of the phrase's loudness with the clip's where the phrase lies when it starts
// `offset` frames into the clip: how alike the rise and fall of their syllables are.
double correlationAt(const std::vector<double> &clip, const std::vector<double> &phrase, qsizetype offset)
{
    const qsizetype from = std::max<qsizetype>(0, -offset);
    const qsizetype to = std::min<qsizetype>(qsizetype(phrase.size()), qsizetype(clip.size()) - offset);
    if (to - from < 2)
        return 0.0;
    double sumClip = 0, sumPhrase = 0, sumClipSquares = 0, sumPhraseSquares = 0, sumProducts = 0;
    for (qsizetype i = from; i < to; ++i) {
        const double heard = clip[std::size_t(i + offset)];
        const double said = phrase[std::size_t(i)];
        sumClip += heard;
        sumPhrase += said;
        sumClipSquares += heard * heard;
        sumPhraseSquares += said * said;
        sumProducts += heard * said;
    }
    const double n = double(to - from);
    const double covariance = sumProducts - sumClip * sumPhrase / n;
    const double spread = std::sqrt((sumClipSquares - sumClip * sumClip / n) * (sumPhraseSquares - sumPhrase * sumPhrase / n));
    return spread > 0 ? covariance / spread : 0.0;
}

// The best correlation over the places the phrase may take in the clip: wholly inside it, or
// reaching past an end by no more than the overhang.
double likeness(const std::vector<double> &clip, const std::vector<double> &phrase)
{
    const auto length = qsizetype(phrase.size());
    const auto overhang = qsizetype(double(length) * kOverhangShare);
    double best = -1;
    for (qsizetype offset = -overhang; offset + length <= qsizetype(clip.size()) + overhang; ++offset)
        best = std::max(best, correlationAt(clip, phrase, offset));
    return best;
}

} // namespace

HeardPhrases::HeardPhrases(const std::vector<std::vector<float>> &phrases, int rate)
{
    for (const std::vector<float> &phrase : phrases)
        m_loudness.push_back(loudness(phrase, rate));
}

HeardPhrases::Hearing HeardPhrases::hear(const QByteArray &uploadedAudio) const
{
    const std::optional<DecodedAudio> audio = decoded(uploadedAudio);
    if (!audio)
        return {};
    const std::vector<double> clip = loudness(audio->samples, audio->rate);
    Hearing hearing;
    for (const std::vector<double> &phrase : m_loudness)
        hearing.likenesses.push_back(likeness(clip, phrase));
    const auto best = std::max_element(hearing.likenesses.begin(), hearing.likenesses.end());
    if (best != hearing.likenesses.end() && *best >= kLeastLikeness)
        hearing.phrase = int(best - hearing.likenesses.begin());
    return hearing;
}

} // namespace talvenor::testing
