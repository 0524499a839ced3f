#include "platform/MicrophoneAccess.h"

#include "platform/ShellLogging.h"
#include "platform/linux/PulseConnection.h"

#include <QMetaObject>

#include <mutex>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>

namespace talvenor {

namespace {

void signalConnection(pa_stream *, void *connection)
{
    static_cast<PulseConnection *>(connection)->signal();
}

// Opens a corked record stream on the default source over the program's one connection to
// the sound server and closes it again: no audio flows, but the server has said whether it
// lets us record. A connection that was lost is made again first.
bool soundServerAcceptsRecording(const std::shared_ptr<PulseConnection> &held)
{
    if (!held)
        return false;
    PulseConnection &connection = *held;
    PulseConnection::Locker locker(connection);
    if (!connection.waitUntilReady()) {
        qCDebug(lcShell) << "[Permissions] microphone probe failed: not connected to the sound server";
        return false;
    }
    const pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, 16000, 1};
    pa_stream *stream = pa_stream_new(connection.context(), "permission probe", &sampleSpec, nullptr);
    if (!stream) {
        qCDebug(lcShell) << "[Permissions] microphone probe failed:"
                         << pa_strerror(pa_context_errno(connection.context()));
        return false;
    }
    pa_stream_set_state_callback(stream, &signalConnection, &connection);
    bool accepted = false;
    if (pa_stream_connect_record(stream, nullptr, nullptr, PA_STREAM_START_CORKED) >= 0) {
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) {
                accepted = true;
                break;
            }
            if (!PA_STREAM_IS_GOOD(state))
                break;
            connection.wait();
        }
        if (!accepted)
            qCDebug(lcShell) << "[Permissions] microphone probe failed:"
                             << pa_strerror(pa_context_errno(connection.context()));
        pa_stream_disconnect(stream);
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_unref(stream);
    return accepted;
}

class PulseMicrophoneAccess final : public MicrophoneAccess {
public:
    using MicrophoneAccess::MicrophoneAccess;

    Status status() override
    {
        return soundServerAcceptsRecording(connection()) ? Status::Authorized : Status::Denied;
    }

    void requestAccess(std::function<void(bool)> completion) override
    {
        // The sound server never asks the user, so the answer is known at once; it is still
        // delivered later, as a system prompt's answer would be.
        const bool granted = soundServerAcceptsRecording(connection());
        QMetaObject::invokeMethod(this, [completion = std::move(completion), granted] { completion(granted); },
                                  Qt::QueuedConnection);
    }

private:
    std::shared_ptr<PulseConnection> connection()
    {
        std::lock_guard lock(m_mutex);
        if (!m_connection) {
            QString reason;
            m_connection = PulseConnection::shared(&reason);
            if (!m_connection)
                qCDebug(lcShell) << "[Permissions] microphone probe failed:" << reason;
        }
        return m_connection;
    }

    std::mutex m_mutex; // probes run on the main thread and on capture starts
    // The program's one connection, held from the first probe on so that it is not made anew
    // for every probe; it reconnects by itself after the server went away.
    std::shared_ptr<PulseConnection> m_connection;
};

} // namespace

std::unique_ptr<MicrophoneAccess> MicrophoneAccess::createPulse(QObject *parent)
{
    return std::make_unique<PulseMicrophoneAccess>(parent);
}

} // namespace talvenor
