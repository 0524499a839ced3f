#include "platform/linux/PulseAudioCaptureEngine.h"

#include "platform/linux/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <cstring>

namespace talvenor {

namespace {

// Takes the main-loop lock unless the caller is the event thread, which already holds it.
class LockUnlessEventThread {
public:
    explicit LockUnlessEventThread(PulseConnection &connection)
    {
        if (!connection.isEventThread())
            m_locker.emplace(connection);
    }
    bool mayWait() const { return m_locker.has_value(); }

private:
    std::optional<PulseConnection::Locker> m_locker;
};

struct SourceFormatQuery {
    PulseConnection *connection = nullptr;
    bool isDone = false;
    bool found = false;
    QByteArray name;
    pa_sample_spec sampleSpec{};
    pa_channel_map channelMap{};
};

void receiveSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *query = static_cast<SourceFormatQuery *>(userdata);
    if (eol != 0 || !info) {
        query->isDone = true;
        query->connection->signal();
        return;
    }
    query->found = true;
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
    if (!operation)
        return query;
    while (!query.isDone && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        connection.wait();
    if (!query.isDone)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return query;
}

void signalSuccess(pa_stream *, int, void *userdata)
{
    static_cast<PulseConnection *>(userdata)->signal();
}

// Lock held, not on the event thread.
void waitFor(PulseConnection &connection, pa_operation *operation)
{
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        connection.wait();
    pa_operation_unref(operation);
}

int contextError(PulseConnection &connection)
{
    const int error = pa_context_errno(connection.context());
    return error == 0 ? PA_ERR_UNKNOWN : error;
}

} // namespace

struct PulseAudioCaptureEngineCallbacks {
    static void state(pa_stream *stream, void *userdata)
    {
        auto *engine = static_cast<PulseAudioCaptureEngine *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            const bool wasBound = !engine->m_hasFailed;
            engine->m_hasFailed = true;
            engine->m_isRunning = false;
            if (wasBound)
                engine->reportConfigurationChange();
        }
        engine->m_connection->signal();
    }
    static void read(pa_stream *, size_t, void *userdata) { static_cast<PulseAudioCaptureEngine *>(userdata)->readAvailable(); }
    static void moved(pa_stream *, void *userdata)
    {
        static_cast<PulseAudioCaptureEngine *>(userdata)->reportConfigurationChange();
    }
};

PulseAudioCaptureEngine::PulseAudioCaptureEngine(std::shared_ptr<PulseConnection> connection)
    : m_connection(std::move(connection))
{
}

PulseAudioCaptureEngine::~PulseAudioCaptureEngine()
{
    LockUnlessEventThread lock(*m_connection);
    m_tap = nullptr;
    m_configurationChangeHandler = nullptr;
    disconnectStream(lock.mayWait());
}

void PulseAudioCaptureEngine::disconnectStream(bool waits)
{
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
        pa_stream_disconnect(m_stream);
    (void)waits; // disconnecting needs no answer from the server
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    m_boundDevice.reset();
    m_isRunning = false;
}

void PulseAudioCaptureEngine::bindInputDevice(quint32 deviceNumber)
{
    PulseConnection::Locker locker(*m_connection);
    disconnectStream(true);
    m_hasFailed = false;
    const SourceFormatQuery source = querySource(*m_connection, deviceNumber);
    if (!source.found)
        throw AudioCaptureEngineError(PA_ERR_NOENTITY, QStringLiteral("no such source"));
    pa_sample_spec sampleSpec{};
    sampleSpec.format = PA_SAMPLE_FLOAT32LE;
    sampleSpec.rate = source.sampleSpec.rate;
    sampleSpec.channels = source.sampleSpec.channels;
    pa_channel_map map = source.channelMap;
    if (!pa_channel_map_valid(&map) || map.channels != sampleSpec.channels)
        pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
    m_stream = pa_stream_new(m_connection->context(), "Talvenor capture", &sampleSpec, &map);
    if (!m_stream)
        throw AudioCaptureEngineError(contextError(*m_connection), QStringLiteral("cannot create a record stream"));
    pa_stream_set_state_callback(m_stream, &PulseAudioCaptureEngineCallbacks::state, this);
    pa_stream_set_read_callback(m_stream, &PulseAudioCaptureEngineCallbacks::read, this);
    pa_stream_set_moved_callback(m_stream, &PulseAudioCaptureEngineCallbacks::moved, this);
    m_streamFormat = {double(sampleSpec.rate), sampleSpec.channels, 1, false};

    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);
    attributes.fragsize = uint32_t(m_bufferFrames * pa_frame_size(&sampleSpec));
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(m_stream, source.name.constData(), &attributes, flags) < 0) {
        const int error = contextError(*m_connection);
        disconnectStream(true);
        throw AudioCaptureEngineError(error, QStringLiteral("cannot connect the record stream"));
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state)) {
            const int error = contextError(*m_connection);
            disconnectStream(true);
            throw AudioCaptureEngineError(error, QStringLiteral("the record stream failed"));
        }
        m_connection->wait();
    }
    m_boundDevice = pa_stream_get_device_index(m_stream);
}


std::optional<quint32> PulseAudioCaptureEngine::boundInputDevice() const
{
    LockUnlessEventThread lock(*m_connection);
    if (!m_stream)
        return std::nullopt;
    if (m_hasFailed || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        throw AudioCaptureEngineError(PA_ERR_BADSTATE, QStringLiteral("the record stream is not connected"));
    return pa_stream_get_device_index(m_stream);
}

AudioCaptureStreamFormat PulseAudioCaptureEngine::inputFormat() const
{
    PulseConnection::Locker locker(*m_connection);
    if (!m_stream || m_hasFailed)
        return {};
    const SourceFormatQuery source = querySource(*m_connection, pa_stream_get_device_index(m_stream));
    if (!source.found)
        return {};
    // The stream asks the source for 32-bit float at its own rate and channel count, so the
    // source's rate and channels are what the tap receives.
    return {double(source.sampleSpec.rate), source.sampleSpec.channels, 1, false};
}

void PulseAudioCaptureEngine::installTap(quint32 bufferFrames, const AudioCaptureStreamFormat &, Tap tap)
{
    PulseConnection::Locker locker(*m_connection);
    m_bufferFrames = bufferFrames;
    m_tap = std::move(tap);
}

void PulseAudioCaptureEngine::removeTap()
{
    LockUnlessEventThread lock(*m_connection);
    m_tap = nullptr;
}

void PulseAudioCaptureEngine::prepare()
{
    LockUnlessEventThread lock(*m_connection);
    if (!m_stream || m_hasFailed || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        throw AudioCaptureEngineError(PA_ERR_BADSTATE, QStringLiteral("the record stream is not connected"));
}

void PulseAudioCaptureEngine::cork(bool corked, bool waits)
{
    pa_operation *operation = pa_stream_cork(m_stream, corked ? 1 : 0, &signalSuccess, m_connection.get());
    if (waits)
        waitFor(*m_connection, operation);
    else if (operation)
        pa_operation_unref(operation);
}

void PulseAudioCaptureEngine::start()
{
    PulseConnection::Locker locker(*m_connection);
    if (!m_stream || m_hasFailed || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        throw AudioCaptureEngineError(PA_ERR_BADSTATE, QStringLiteral("the record stream is not connected"));
    // Whatever the server kept from before the last stop belongs to the previous capture.
    waitFor(*m_connection, pa_stream_flush(m_stream, &signalSuccess, m_connection.get()));
    m_isRunning = true;
    cork(false, true);
    if (m_hasFailed) {
        m_isRunning = false;
        throw AudioCaptureEngineError(contextError(*m_connection), QStringLiteral("the record stream failed"));
    }
}

void PulseAudioCaptureEngine::stop()
{
    LockUnlessEventThread lock(*m_connection);
    if (!m_isRunning)
        return;
    m_isRunning = false;
    if (m_stream && !m_hasFailed && pa_stream_get_state(m_stream) == PA_STREAM_READY)
        cork(true, lock.mayWait());
}

bool PulseAudioCaptureEngine::isRunning() const
{
    LockUnlessEventThread lock(*m_connection);
    return m_isRunning && !m_hasFailed;
}

void PulseAudioCaptureEngine::setConfigurationChangeHandler(std::function<void()> handler)
{
    LockUnlessEventThread lock(*m_connection);
    m_configurationChangeHandler = std::move(handler);
}

void PulseAudioCaptureEngine::reportConfigurationChange()
{
    if (m_configurationChangeHandler) {
        const auto handler = m_configurationChangeHandler;
        handler();
    }
}

void PulseAudioCaptureEngine::readAvailable()
{
    const std::size_t channelCount = m_streamFormat.channelCount;
    const std::size_t frameBytes = channelCount * sizeof(float);
    while (m_stream && pa_stream_readable_size(m_stream) > 0) {
        const void *data = nullptr;
        size_t byteCount = 0;
        if (pa_stream_peek(m_stream, &data, &byteCount) < 0 || byteCount == 0)
            return;
        // A hole (no data) or data of a stopped capture is dropped.
        if (data && m_isRunning && m_tap && frameBytes > 0) {
            const std::size_t frames = byteCount / frameBytes;
            m_channelBuffers.resize(channelCount);
            Channels channels;
            channels.reserve(channelCount);
            const auto *interleaved = static_cast<const float *>(data);
            for (std::size_t channel = 0; channel < channelCount; ++channel) {
                auto &buffer = m_channelBuffers[channel];
                buffer.resize(frames);
                for (std::size_t frame = 0; frame < frames; ++frame)
                    buffer[frame] = interleaved[frame * channelCount + channel];
                channels.emplace_back(buffer.data(), frames);
            }
            if (frames > 0) {
                const Tap tap = m_tap;
                tap(m_streamFormat, channels);
            }
        }
        if (!m_stream)
            return;
        pa_stream_drop(m_stream);
    }
}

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
