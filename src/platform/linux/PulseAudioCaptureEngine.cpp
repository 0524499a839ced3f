/*
 * Records from one sound-server source and hands the audio to a tap as separate float channels.
 * bindInputDevice() looks the source up, connects a corked record stream and waits until it is
 * ready; start() flushes and uncorks it. From then on the library calls onRead() on the event
 * thread, where readAvailable() splits the interleaved fragments and calls the tap, until stop()
 * corks the stream and leaves it bound. Both threads share the Stream state under the main-loop
 * lock. Bind before prepare() or start(), which throw without a ready stream, and install the tap
 * before binding if its buffer size is to count.
 */
#include "platform/linux/PulseAudioCaptureEngine.h"

#include "platform/PlatformLogging.h"
#include "platform/linux/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <cstring>

namespace talvenor {

namespace {

// Takes the main-loop lock unless the caller is the event thread, which already holds it.
class LockUnlessEventThread {
public:
    // Off the event thread the lock is held until this object leaves scope; on it m_locker stays
    // empty and nothing is released at the end.
    explicit LockUnlessEventThread(PulseConnection &connection)
    {
        if (!connection.isEventThread())
            m_locker.emplace(connection);
    }
    // False on the event thread: a wait there would block the very thread that has to deliver the
    // answer.
    bool mayWait() const { return m_locker.has_value(); }

private:
    std::optional<PulseConnection::Locker> m_locker;
};

// One source lookup, filled in on the event thread while querySource() waits. It carries the
// connection so that the callback can wake the waiter.
struct SourceFormatQuery {
    PulseConnection *connection = nullptr;
    bool isDone = false;
    bool found = false;
    QByteArray name;
    pa_sample_spec sampleSpec{};
    pa_channel_map channelMap{};
};

// A found source brings one call with its data and then one with eol set; an unknown index brings
// just a call with a negative eol. Both end the wait, and found tells them apart.
void receiveSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *query = static_cast<SourceFormatQuery *>(userdata);
    if (eol != 0 || !info) {
        query->isDone = true;
        query->connection->signal();
        return;
    }
    query->found = true;
    // Copied because info belongs to the library and is valid only during this callback.
    query->name = QByteArray(info->name);
    query->sampleSpec = info->sample_spec;
    query->channelMap = info->channel_map;
}

// Lock held, not on the event thread.
SourceFormatQuery querySource(PulseConnection &connection, quint32 index)
{
    SourceFormatQuery query;
    query.connection = &connection;
    pa_operation *operation =
        pa_context_get_source_info_by_index(connection.context(), index, &receiveSourceInfo, &query);
    // The request could not be issued. found is still false, so callers treat this like a missing
    // source.
    if (!operation)
        return query;
    // The operation's state is tested as well because a lost connection cancels the operation
    // without calling receiveSourceInfo(), and isDone would then stay false.
    while (!query.isDone && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        connection.wait();
    // query lives on this stack frame, so a late callback must not be able to write into it after
    // the return.
    if (!query.isDone)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return query;
}

// Wakes waitFor() without passing on the success flag; the waiter looks at the operation's state,
// not at the outcome.
void signalSuccess(pa_stream *, int, void *userdata)
{
    static_cast<PulseConnection *>(userdata)->signal();
}

// Lock held, not on the event thread.
void waitFor(PulseConnection &connection, pa_operation *operation)
{
    // Callers pass a library call's result straight in. Null means nothing was sent, so there is
    // no answer to wait for.
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        connection.wait();
    pa_operation_unref(operation);
}

// A zero error code means success to the library, so it is replaced to keep a thrown error from
// carrying it.
int contextError(PulseConnection &connection)
{
    const int error = pa_context_errno(connection.context());
    return error == 0 ? PA_ERR_UNKNOWN : error;
}

} // namespace

// The record stream and everything its callbacks touch. Guarded by the main-loop lock.
struct PulseAudioCaptureEngine::Stream : std::enable_shared_from_this<Stream> {
    explicit Stream(std::shared_ptr<PulseConnection> owner)
        : connection(std::move(owner))
    {
    }

    std::shared_ptr<PulseConnection> connection;
    pa_stream *stream = nullptr;
    std::optional<quint32> boundDevice;
    // Read when a stream is connected. Changing it later leaves the fragment size of the current
    // stream as it is.
    quint32 bufferFrames = 1024;
    AudioCaptureStreamFormat streamFormat;
    Tap tap;
    std::function<void()> configurationChangeHandler;
    // Gate for readAvailable(): fragments that arrive while this is false are dropped.
    bool isRunning = false;
    // Stays set from the first failure until the next bind, so one failure is reported once.
    bool hasFailed = false;
    // Kept between fragments to reuse the memory. The tap's channels point into these buffers, so
    // their samples last only until the next fragment overwrites them.
    std::vector<std::vector<float>> channelBuffers;

    bool isConnected() const { return stream && !hasFailed && pa_stream_get_state(stream) == PA_STREAM_READY; }

    void disconnect()
    {
        if (!stream)
            return;
        // The callbacks go first: disconnecting ends in PA_STREAM_TERMINATED, which onState()
        // would otherwise report as a failure.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        // Disconnecting needs no answer from the server.
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        // The null pointer tells a running readAvailable() loop that the stream is gone, and makes
        // a second disconnect() do nothing.
        stream = nullptr;
        boundDevice.reset();
        isRunning = false;
    }

    void reportConfigurationChange()
    {
        if (configurationChangeHandler) {
            // Called through a copy, because the handler may replace or clear itself while it
            // runs, which would destroy the function being executed.
            const auto handler = configurationChangeHandler;
            handler();
        }
    }

    void readAvailable();

    static void onState(pa_stream *changed, void *userdata)
    {
        auto *self = static_cast<Stream *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(changed);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            const bool wasBound = !self->hasFailed;
            // Both flags change before the handler is called, so a handler that asks isRunning()
            // already gets false.
            self->hasFailed = true;
            self->isRunning = false;
            if (wasBound)
                self->reportConfigurationChange();
        }
        // Reached on every state change, not just failures: bindInputDevice() sleeps until this
        // wakes it to look for PA_STREAM_READY.
        self->connection->signal();
    }
    static void onRead(pa_stream *, size_t, void *userdata) { static_cast<Stream *>(userdata)->readAvailable(); }
    static void onMoved(pa_stream *, void *userdata) { static_cast<Stream *>(userdata)->reportConfigurationChange(); }
};

// m_connection copies the pointer before m_stream moves from it. This relies on m_connection being
// declared first in the class; the other way round it would end up null.
PulseAudioCaptureEngine::PulseAudioCaptureEngine(std::shared_ptr<PulseConnection> connection)
    : m_connection(connection)
    , m_stream(std::make_shared<Stream>(std::move(connection)))
{
}

PulseAudioCaptureEngine::~PulseAudioCaptureEngine()
{
    LockUnlessEventThread lock(*m_connection);
    // This may be the tap that is running right now. readAvailable() calls a copy, so clearing the
    // member does not destroy it in mid-call.
    m_stream->tap = nullptr;
    m_stream->configurationChangeHandler = nullptr;
    m_stream->disconnect();
    // A read loop that is running (this engine's last owner let go inside the tap) still holds
    // the state and ends once the tap returns.
    m_stream.reset();
}

// Waits for the server, so it must not be called on the event thread. The old stream is dropped
// first; after a throw nothing is bound.
void PulseAudioCaptureEngine::bindInputDevice(quint32 deviceNumber)
{
    PulseConnection::Locker locker(*m_connection);
    Stream &state = *m_stream;
    state.disconnect();
    state.hasFailed = false;
    if (!m_connection->waitUntilReady())
        throw AudioCaptureEngineError(PA_ERR_CONNECTIONTERMINATED, QStringLiteral("not connected to the sound server"));
    const SourceFormatQuery source = querySource(*m_connection, deviceNumber);
    if (!source.found)
        throw AudioCaptureEngineError(PA_ERR_NOENTITY, QStringLiteral("no such source"));
    pa_sample_spec sampleSpec{};
    sampleSpec.format = PA_SAMPLE_FLOAT32LE;
    sampleSpec.rate = source.sampleSpec.rate;
    sampleSpec.channels = source.sampleSpec.channels;
    pa_channel_map map = source.channelMap;
    // The map has to be valid and match the channel count for the stream to be created. Otherwise
    // a default layout is used, with auxiliary positions for channels beyond those it defines.
    if (!pa_channel_map_valid(&map) || map.channels != sampleSpec.channels)
        pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
    state.stream = pa_stream_new(m_connection->context(), "Talvenor capture", &sampleSpec, &map);
    if (!state.stream)
        throw AudioCaptureEngineError(contextError(*m_connection), QStringLiteral("cannot create a record stream"));
    // Set before connecting, so that no state change is missed. The callbacks get a plain pointer
    // to the state, which is why disconnect() clears them before the state can go.
    pa_stream_set_state_callback(state.stream, &Stream::onState, &state);
    pa_stream_set_read_callback(state.stream, &Stream::onRead, &state);
    pa_stream_set_moved_callback(state.stream, &Stream::onMoved, &state);
    state.streamFormat = {double(sampleSpec.rate), sampleSpec.channels, 1, false};

    pa_buffer_attr attributes;
    // All bits set is the library's "server decides" value for each field; only the fragment size
    // is chosen here.
    std::memset(&attributes, 0xff, sizeof attributes);
    // In bytes: 1024 frames of stereo float are 1024 * 2 * 4 = 8192.
    attributes.fragsize = uint32_t(state.bufferFrames * pa_frame_size(&sampleSpec));
    // Corked, so no audio flows before start(). The latency flag lets the server adjust the
    // source's own latency towards the requested fragment size.
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(state.stream, source.name.constData(), &attributes, flags) < 0) {
        // Read before disconnect(), whose library calls can overwrite the error.
        const int error = contextError(*m_connection);
        state.disconnect();
        throw AudioCaptureEngineError(error, QStringLiteral("cannot connect the record stream"));
    }
    // The state is tested before the first wait, because the lock is held since connecting and a
    // change is signalled only once.
    for (;;) {
        const pa_stream_state_t streamState = pa_stream_get_state(state.stream);
        if (streamState == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(streamState)) {
            const int error = contextError(*m_connection);
            state.disconnect();
            throw AudioCaptureEngineError(error, QStringLiteral("the record stream failed"));
        }
        m_connection->wait();
    }
    state.boundDevice = pa_stream_get_device_index(state.stream);
    // A timer-scheduled source delivers in the fragment granted here, and every delivery wakes
    // the event thread: this is the capture's wake-up rate.
    if (const pa_buffer_attr *granted = pa_stream_get_buffer_attr(state.stream))
        qCInfo(lcPlatform).noquote() << QStringLiteral("[AudioCapture] record stream fragment=%1 frames rate=%2")
                                            .arg(granted->fragsize / pa_frame_size(&sampleSpec))
                                            .arg(sampleSpec.rate);
}

// An empty answer means nothing is bound. A stream that exists but has failed or is not ready
// throws instead, so callers can tell the two apart.
std::optional<quint32> PulseAudioCaptureEngine::boundInputDevice() const
{
    LockUnlessEventThread lock(*m_connection);
    if (!m_stream->stream)
        return std::nullopt;
    if (!m_stream->isConnected())
        throw AudioCaptureEngineError(PA_ERR_BADSTATE, QStringLiteral("the record stream is not connected"));
    return pa_stream_get_device_index(m_stream->stream);
}

// Asks the server on every call and waits for the answer, so not for the event thread. A
// default-constructed format means no usable stream or a source that is gone.
AudioCaptureStreamFormat PulseAudioCaptureEngine::inputFormat() const
{
    PulseConnection::Locker locker(*m_connection);
    if (!m_stream->stream || m_stream->hasFailed)
        return {};
    const SourceFormatQuery source = querySource(*m_connection, pa_stream_get_device_index(m_stream->stream));
    if (!source.found)
        return {};
    // The stream asks the source for 32-bit float at its own rate and channel count, so the
    // source's rate and channels are what the tap receives.
    return {double(source.sampleSpec.rate), source.sampleSpec.channels, 1, false};
}

// The format argument is not used: the tap is given the stream's own format.
void PulseAudioCaptureEngine::installTap(quint32 bufferFrames, const AudioCaptureStreamFormat &, Tap tap)
{
    PulseConnection::Locker locker(*m_connection);
    m_stream->bufferFrames = bufferFrames;
    m_stream->tap = std::move(tap);
}

// Off the event thread, taking the lock waits for a running tap to return, so the tap is not
// called after this returns. From inside the tap, the current call still finishes.
void PulseAudioCaptureEngine::removeTap()
{
    LockUnlessEventThread lock(*m_connection);
    m_stream->tap = nullptr;
}

// Changes nothing; it only checks that a bound stream is ready to start.
void PulseAudioCaptureEngine::prepare()
{
    LockUnlessEventThread lock(*m_connection);
    if (!m_stream->isConnected())
        throw AudioCaptureEngineError(PA_ERR_BADSTATE, QStringLiteral("the record stream is not connected"));
}

// Needs the lock and a stream. Without waiting, only the reference to the operation is given up;
// the request is still carried out.
void PulseAudioCaptureEngine::cork(bool corked, bool waits)
{
    pa_operation *operation = pa_stream_cork(m_stream->stream, corked ? 1 : 0, &signalSuccess, m_connection.get());
    if (waits)
        waitFor(*m_connection, operation);
    else if (operation)
        pa_operation_unref(operation);
}

void PulseAudioCaptureEngine::start()
{
    PulseConnection::Locker locker(*m_connection);
    Stream &state = *m_stream;
    if (!state.isConnected())
        throw AudioCaptureEngineError(PA_ERR_BADSTATE, QStringLiteral("the record stream is not connected"));
    // Whatever the server kept from before the last stop belongs to the previous capture.
    waitFor(*m_connection, pa_stream_flush(state.stream, &signalSuccess, m_connection.get()));
    // Set after the flush, so leftovers arriving during that wait are dropped, and before
    // uncorking, because the first fragment can arrive while cork() waits.
    state.isRunning = true;
    cork(false, true);
    // Waiting releases the lock, so onState() may have marked a failure meanwhile. If that
    // happened during the flush, isRunning was set again afterwards and has to be cleared here.
    if (state.hasFailed) {
        state.isRunning = false;
        throw AudioCaptureEngineError(contextError(*m_connection), QStringLiteral("the record stream failed"));
    }
}

void PulseAudioCaptureEngine::stop()
{
    LockUnlessEventThread lock(*m_connection);
    if (!m_stream->isRunning)
        return;
    // Cleared before corking, so fragments that arrive during the wait no longer reach the tap.
    m_stream->isRunning = false;
    if (m_stream->isConnected())
        cork(true, lock.mayWait());
}

bool PulseAudioCaptureEngine::isRunning() const
{
    LockUnlessEventThread lock(*m_connection);
    return m_stream->isRunning && !m_stream->hasFailed;
}

void PulseAudioCaptureEngine::setConfigurationChangeHandler(std::function<void()> handler)
{
    LockUnlessEventThread lock(*m_connection);
    m_stream->configurationChangeHandler = std::move(handler);
}

void PulseAudioCaptureEngine::Stream::readAvailable()
{
    // The tap may let go of the engine that owns this state; the state outlives the loop.
    const std::shared_ptr<Stream> keepAlive = shared_from_this();
    const std::size_t channelCount = streamFormat.channelCount;
    const std::size_t frameBytes = channelCount * sizeof(float);
    // Peeking an empty buffer answers no bytes: no size query per fragment, each of which is a
    // system call of its own in the library's fork check.
    while (stream) {
        const void *data = nullptr;
        size_t byteCount = 0;
        if (pa_stream_peek(stream, &data, &byteCount) < 0 || byteCount == 0)
            return;
        // A hole (no data) or data of a stopped capture is dropped.
        if (data && isRunning && tap && frameBytes > 0) {
            // A stereo frame takes 8 bytes, so 8192 bytes give 1024 frames.
            const std::size_t frames = byteCount / frameBytes;
            channelBuffers.resize(channelCount);
            Channels channels;
            channels.reserve(channelCount);
            const auto *interleaved = static_cast<const float *>(data);
            for (std::size_t channel = 0; channel < channelCount; ++channel) {
                auto &buffer = channelBuffers[channel];
                buffer.resize(frames);
                // Samples are stored frame by frame: in stereo, frame 3 of channel 1 is at index 3
                // * 2 + 1 = 7.
                for (std::size_t frame = 0; frame < frames; ++frame)
                    buffer[frame] = interleaved[frame * channelCount + channel];
                channels.emplace_back(buffer.data(), frames);
            }
            if (frames > 0) {
                // A copy, since the tap may remove itself or destroy the engine during the call.
                const Tap currentTap = tap;
                currentTap(streamFormat, channels);
            }
        }
        // The engine was torn down inside the tap: its stream is gone.
        if (!stream)
            return;
        // Peeking leaves the fragment in the buffer. Skipped data and holes must be dropped too,
        // or the loop would get the same fragment again.
        pa_stream_drop(stream);
    }
}

// Engines from one factory share the connection, but each has its own stream.
std::unique_ptr<AudioCaptureEngine> PulseAudioCaptureEngineFactory::createEngine()
{
    return std::make_unique<PulseAudioCaptureEngine>(m_connection);
}

std::unique_ptr<AudioCaptureEngineFactory> createPulseAudioCaptureEngineFactory(QString *errorMessage)
{
    std::shared_ptr<PulseConnection> connection = PulseConnection::shared(errorMessage);
    if (!connection)
        return nullptr;
    return std::make_unique<PulseAudioCaptureEngineFactory>(std::move(connection));
}

} // namespace talvenor
