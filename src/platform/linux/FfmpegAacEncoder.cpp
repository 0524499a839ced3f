#include "platform/linux/FfmpegAacEncoder.h"

#include "platform/BackgroundThreadPriority.h"
#include "platform/SharedLibrary.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <variant>

namespace talvenor {

namespace {

// The codec and container libraries, loaded by the program itself (libavutil, which they share
// with the capture's resampler, is linked). Their file names carry the major version the
// headers were built for, which is the ABI the calls below assume.
constexpr const char *kCodecLibraryName = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char *kFormatLibraryName = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

// Libraries the codec library brings in that cannot be unloaded cleanly, kept loaded from the
// first take on. pixman (through the SVG decoder's cairo) builds its table of drawing routines
// when it is loaded and never frees it: some 12 KB left in the heap by every unload, take after
// take, where keeping it costs about 0.5 MB once.
constexpr const char *kDependenciesKeptLoaded[] = {"libpixman-1.so.0"};

// The entry points of libavcodec and libavformat this encoder calls. Members are released in
// reverse order: the container library before the codec library it depends on.
struct Libraries {
    std::unique_ptr<SharedLibrary> codecLibrary;
    std::unique_ptr<SharedLibrary> formatLibrary;

    decltype(&avcodec_find_encoder) findEncoder = nullptr;
    decltype(&avcodec_alloc_context3) allocContext = nullptr;
    decltype(&avcodec_free_context) freeContext = nullptr;
    decltype(&avcodec_open2) open = nullptr;
    decltype(&avcodec_parameters_from_context) parametersFromContext = nullptr;
    decltype(&avcodec_send_frame) sendFrame = nullptr;
    decltype(&avcodec_receive_packet) receivePacket = nullptr;
    decltype(&av_packet_alloc) packetAlloc = nullptr;
    decltype(&av_packet_free) packetFree = nullptr;
    decltype(&av_packet_rescale_ts) packetRescaleTs = nullptr;

    decltype(&avformat_alloc_output_context2) allocOutputContext = nullptr;
    decltype(&avformat_free_context) freeFormatContext = nullptr;
    decltype(&avformat_new_stream) newStream = nullptr;
    decltype(&avformat_write_header) writeHeader = nullptr;
    decltype(&av_interleaved_write_frame) interleavedWriteFrame = nullptr;
    decltype(&av_write_trailer) writeTrailer = nullptr;
    decltype(&avio_open) ioOpen = nullptr;
    decltype(&avio_closep) ioClose = nullptr;
};

template <typename Function>
bool resolve(const SharedLibrary &library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(library.symbol(name));
    return function != nullptr;
}

using Loaded = std::variant<std::shared_ptr<const Libraries>, QString>;

Loaded loadLibraries()
{
    auto libraries = std::make_shared<Libraries>();
    auto codec = SharedLibrary::open(QString::fromLatin1(kCodecLibraryName));
    if (auto *error = std::get_if<QString>(&codec))
        return *error;
    libraries->codecLibrary = std::get<std::unique_ptr<SharedLibrary>>(std::move(codec));
    auto format = SharedLibrary::open(QString::fromLatin1(kFormatLibraryName));
    if (auto *error = std::get_if<QString>(&format))
        return *error;
    libraries->formatLibrary = std::get<std::unique_ptr<SharedLibrary>>(std::move(format));
    for (const char *dependency : kDependenciesKeptLoaded)
        SharedLibrary::keepLoadedIfPresent(QString::fromLatin1(dependency));

    const SharedLibrary &c = *libraries->codecLibrary;
    const SharedLibrary &f = *libraries->formatLibrary;
    Libraries &l = *libraries;
    const bool complete = resolve(c, "avcodec_find_encoder", l.findEncoder)
                          && resolve(c, "avcodec_alloc_context3", l.allocContext)
                          && resolve(c, "avcodec_free_context", l.freeContext) && resolve(c, "avcodec_open2", l.open)
                          && resolve(c, "avcodec_parameters_from_context", l.parametersFromContext)
                          && resolve(c, "avcodec_send_frame", l.sendFrame)
                          && resolve(c, "avcodec_receive_packet", l.receivePacket)
                          && resolve(c, "av_packet_alloc", l.packetAlloc) && resolve(c, "av_packet_free", l.packetFree)
                          && resolve(c, "av_packet_rescale_ts", l.packetRescaleTs)
                          && resolve(f, "avformat_alloc_output_context2", l.allocOutputContext)
                          && resolve(f, "avformat_free_context", l.freeFormatContext)
                          && resolve(f, "avformat_new_stream", l.newStream)
                          && resolve(f, "avformat_write_header", l.writeHeader)
                          && resolve(f, "av_interleaved_write_frame", l.interleavedWriteFrame)
                          && resolve(f, "av_write_trailer", l.writeTrailer) && resolve(f, "avio_open", l.ioOpen)
                          && resolve(f, "avio_closep", l.ioClose);
    if (!complete)
        return QStringLiteral("%1 or %2 lacks an entry point").arg(QLatin1String(kCodecLibraryName),
                                                                    QLatin1String(kFormatLibraryName));
    return std::shared_ptr<const Libraries>(std::move(libraries));
}

} // namespace

// The loaded libraries, shared by every call and by the background preparation. A load in
// progress holds the mutex, so a file asked for meanwhile waits for it instead of loading the
// libraries a second time.
struct FfmpegAacEncoder::Loader {
    std::mutex mutex;
    std::shared_ptr<const Libraries> libraries; // guarded by mutex

    Loaded acquire()
    {
        std::lock_guard lock(mutex);
        if (!libraries) {
            Loaded loaded = loadLibraries();
            if (auto *error = std::get_if<QString>(&loaded))
                return *error;
            libraries = std::get<std::shared_ptr<const Libraries>>(std::move(loaded));
        }
        return libraries;
    }
};

namespace {

struct FormatContextDeleter {
    const Libraries *libraries;
    void operator()(AVFormatContext *context) const
    {
        if (context->pb)
            libraries->ioClose(&context->pb);
        libraries->freeFormatContext(context);
    }
};

struct CodecContextDeleter {
    const Libraries *libraries;
    void operator()(AVCodecContext *context) const { libraries->freeContext(&context); }
};

struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

struct PacketDeleter {
    const Libraries *libraries;
    void operator()(AVPacket *packet) const { libraries->packetFree(&packet); }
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
int drainPackets(const Libraries &av, AVCodecContext *codec, AVFormatContext *format, AVStream *stream,
                 AVPacket *packet)
{
    for (;;) {
        const int received = av.receivePacket(codec, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return 0;
        if (received < 0)
            return received;
        av.packetRescaleTs(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int written = av.interleavedWriteFrame(format, packet); // takes the packet's data
        if (written < 0)
            return written;
    }
}

std::optional<AacEncoderError> writeFile(const Libraries &av, const QString &filePath, std::span<const float> samples,
                                         const AacEncoderSettings &settings)
{
    const QByteArray path = QFile::encodeName(filePath);

    AVFormatContext *rawFormat = nullptr;
    int result = av.allocOutputContext(&rawFormat, nullptr, "ipod", path.constData());
    if (result < 0 || !rawFormat)
        return failure("container", result < 0 ? result : AVERROR_MUXER_NOT_FOUND);
    FormatContextPtr format(rawFormat, {&av});

    const AVCodec *codec = av.findEncoder(AV_CODEC_ID_AAC);
    if (!codec)
        return failure("encoder", AVERROR_ENCODER_NOT_FOUND);
    AVStream *stream = av.newStream(format.get(), nullptr);
    CodecContextPtr context(av.allocContext(codec), {&av});
    if (!stream || !context)
        return failure("allocation", AVERROR(ENOMEM));

    context->sample_fmt = AV_SAMPLE_FMT_FLTP; // float, non-interleaved: what the capture delivers
    context->sample_rate = settings.sampleRate;
    av_channel_layout_default(&context->ch_layout, settings.channelCount);
    context->bit_rate = settings.bitRatePerSecond;
    context->time_base = AVRational{1, settings.sampleRate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((result = av.open(context.get(), codec, nullptr)) < 0)
        return failure("encoder setup", result);
    if ((result = av.parametersFromContext(stream->codecpar, context.get())) < 0)
        return failure("stream setup", result);
    stream->time_base = context->time_base;

    if ((result = av.ioOpen(&format->pb, path.constData(), AVIO_FLAG_WRITE)) < 0)
        return failure("open", result);
    if ((result = av.writeHeader(format.get(), nullptr)) < 0)
        return failure("header", result);

    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av.packetAlloc(), {&av});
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
        if ((result = av.sendFrame(context.get(), frame.get())) < 0)
            return failure("encode", result);
        if ((result = drainPackets(av, context.get(), format.get(), stream, packet.get())) < 0)
            return failure("write", result);
    }
    if ((result = av.sendFrame(context.get(), nullptr)) < 0)
        return failure("flush", result);
    if ((result = drainPackets(av, context.get(), format.get(), stream, packet.get())) < 0)
        return failure("write", result);
    if ((result = av.writeTrailer(format.get())) < 0)
        return failure("trailer", result);
    if ((result = av.ioClose(&format->pb)) < 0)
        return failure("close", result);
    return std::nullopt;
}

} // namespace

FfmpegAacEncoder::FfmpegAacEncoder()
    : m_loader(std::make_shared<Loader>())
{
}

FfmpegAacEncoder::~FfmpegAacEncoder() = default;

void FfmpegAacEncoder::prepare() const
{
    // A load is some seventy libraries, a tenth of a second and more on a busy machine; on a thread
    // of its own at lowered priority, so the recording that asked for it goes first. One at a
    // time: while a load runs, the libraries are already on their way.
    const std::lock_guard lock(m_preparationMutex);
    if (m_isPreparing.exchange(true))
        return;
    // Replacing a finished load's thread joins it at once.
    m_preparation = std::jthread([this] {
        lowerCurrentThreadPriority();
        m_loader->acquire();
        m_isPreparing = false;
    });
}

void FfmpegAacEncoder::releaseUnused() const
{
    std::shared_ptr<const Libraries> released;
    {
        std::lock_guard lock(m_loader->mutex);
        released = std::move(m_loader->libraries);
    }
    // Unloaded here, or by the last call still encoding with them.
}

std::optional<AacEncoderError> FfmpegAacEncoder::writeM4aFile(const QString &filePath, std::span<const float> samples,
                                                              const AacEncoderSettings &settings) const
{
    // FFmpeg's log is process-wide and its AAC encoder reports statistics on every file it
    // closes; only errors belong on our stderr.
    static std::once_flag quietLog;
    std::call_once(quietLog, [] { av_log_set_level(AV_LOG_ERROR); });

    const Loaded loaded = m_loader->acquire();
    if (const auto *error = std::get_if<QString>(&loaded))
        return AacEncoderError{*error};
    // Held to the end of the call, so a release meanwhile unloads nothing under it.
    const std::shared_ptr<const Libraries> libraries = std::get<std::shared_ptr<const Libraries>>(loaded);
    return writeFile(*libraries, filePath, samples, settings);
}

} // namespace talvenor
