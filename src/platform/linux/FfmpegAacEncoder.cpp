#include "platform/linux/FfmpegAacEncoder.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

namespace talvenor {

namespace {

struct FormatContextDeleter {
    void operator()(AVFormatContext *context) const
    {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

struct CodecContextDeleter {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};

struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

struct PacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

AacEncoderError failure(const char *step, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return {QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromUtf8(text))};
}

// Moves every packet the encoder has ready into the container.
int drainPackets(AVCodecContext *codec, AVFormatContext *format, AVStream *stream, AVPacket *packet)
{
    for (;;) {
        const int received = avcodec_receive_packet(codec, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return 0;
        if (received < 0)
            return received;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int written = av_interleaved_write_frame(format, packet); // takes the packet's data
        if (written < 0)
            return written;
    }
}

} // namespace

std::optional<AacEncoderError> FfmpegAacEncoder::writeM4aFile(const QString &filePath, std::span<const float> samples,
                                                              const AacEncoderSettings &settings) const
{
    // FFmpeg's log is process-wide and its AAC encoder reports statistics on every file it
    // closes; only errors belong on our stderr.
    static std::once_flag quietLog;
    std::call_once(quietLog, [] { av_log_set_level(AV_LOG_ERROR); });

    const QByteArray path = QFile::encodeName(filePath);

    AVFormatContext *rawFormat = nullptr;
    int result = avformat_alloc_output_context2(&rawFormat, nullptr, "ipod", path.constData());
    if (result < 0 || !rawFormat)
        return failure("container", result < 0 ? result : AVERROR_MUXER_NOT_FOUND);
    FormatContextPtr format(rawFormat);

    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return failure("encoder", AVERROR_ENCODER_NOT_FOUND);
    AVStream *stream = avformat_new_stream(format.get(), nullptr);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!stream || !context)
        return failure("allocation", AVERROR(ENOMEM));

    context->sample_fmt = AV_SAMPLE_FMT_FLTP; // float, non-interleaved: what the capture delivers
    context->sample_rate = settings.sampleRate;
    av_channel_layout_default(&context->ch_layout, settings.channelCount);
    context->bit_rate = settings.bitRatePerSecond;
    context->time_base = AVRational{1, settings.sampleRate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((result = avcodec_open2(context.get(), codec, nullptr)) < 0)
        return failure("encoder setup", result);
    if ((result = avcodec_parameters_from_context(stream->codecpar, context.get())) < 0)
        return failure("stream setup", result);
    stream->time_base = context->time_base;

    if ((result = avio_open(&format->pb, path.constData(), AVIO_FLAG_WRITE)) < 0)
        return failure("open", result);
    if ((result = avformat_write_header(format.get(), nullptr)) < 0)
        return failure("header", result);

    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!frame || !packet)
        return failure("allocation", AVERROR(ENOMEM));
    const int frameCapacity = context->frame_size > 0 ? context->frame_size : 1024;
    frame->format = context->sample_fmt;
    frame->sample_rate = context->sample_rate;
    frame->nb_samples = frameCapacity;
    if ((result = av_channel_layout_copy(&frame->ch_layout, &context->ch_layout)) < 0)
        return failure("frame setup", result);
    if ((result = av_frame_get_buffer(frame.get(), 0)) < 0)
        return failure("frame setup", result);

    const auto total = qsizetype(samples.size());
    for (qsizetype offset = 0; offset < total; offset += frameCapacity) {
        const int count = int(std::min<qsizetype>(frameCapacity, total - offset));
        // The encoder may still hold a reference to the previous frame's buffer.
        if ((result = av_frame_make_writable(frame.get())) < 0)
            return failure("frame", result);
        frame->nb_samples = count; // the encoder accepts one short last frame
        std::memcpy(frame->data[0], samples.data() + offset, size_t(count) * sizeof(float));
        frame->pts = offset;
        if ((result = avcodec_send_frame(context.get(), frame.get())) < 0)
            return failure("encode", result);
        if ((result = drainPackets(context.get(), format.get(), stream, packet.get())) < 0)
            return failure("write", result);
    }
    if ((result = avcodec_send_frame(context.get(), nullptr)) < 0)
        return failure("flush", result);
    if ((result = drainPackets(context.get(), format.get(), stream, packet.get())) < 0)
        return failure("write", result);
    if ((result = av_write_trailer(format.get())) < 0)
        return failure("trailer", result);
    if ((result = avio_closep(&format->pb)) < 0)
        return failure("close", result);
    return std::nullopt;
}

} // namespace talvenor
