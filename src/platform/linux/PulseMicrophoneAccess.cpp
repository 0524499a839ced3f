#include "platform/MicrophoneAccess.h"

#include "platform/ShellLogging.h"
#include "platform/linux/PulseConnection.h"

#include <QMetaObject>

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
// lets us record.
bool soundServerAcceptsRecording()
{
    QString reason;
    const std::shared_ptr<PulseConnection> connection = PulseConnection::shared(&reason);
    if (!connection) {
        qCDebug(lcShell) << "[Permissions] microphone probe failed:" << reason;
        return false;
    }
    PulseConnection::Locker locker(*connection);
    const pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, 16000, 1};
    pa_stream *stream = pa_stream_new(connection->context(), "permission probe", &sampleSpec, nullptr);
    if (!stream) {
        qCDebug(lcShell) << "[Permissions] microphone probe failed:"
                         << pa_strerror(pa_context_errno(connection->context()));
        return false;
    }
    pa_stream_set_state_callback(stream, &signalConnection, connection.get());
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
            connection->wait();
        }
        if (!accepted)
            qCDebug(lcShell) << "[Permissions] microphone probe failed:"
                             << pa_strerror(pa_context_errno(connection->context()));
        pa_stream_disconnect(stream);
    }
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_unref(stream);
    return accepted;
}

class PulseMicrophoneAccess final : public MicrophoneAccess {
public:
    using MicrophoneAccess::MicrophoneAccess;

    Status status() override { return soundServerAcceptsRecording() ? Status::Authorized : Status::Denied; }

    void requestAccess(std::function<void(bool)> completion) override
    {
        // The sound server never asks the user, so the answer is known at once; it is still
        // delivered later, as a system prompt's answer would be.
        const bool granted = soundServerAcceptsRecording();
        QMetaObject::invokeMethod(this, [completion = std::move(completion), granted] { completion(granted); },
                                  Qt::QueuedConnection);
    }
};

} // namespace

std::unique_ptr<MicrophoneAccess> MicrophoneAccess::createPulse(QObject *parent)
{
    return std::make_unique<PulseMicrophoneAccess>(parent);
}

} // namespace talvenor
