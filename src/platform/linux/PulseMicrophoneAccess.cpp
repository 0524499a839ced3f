#include "platform/MicrophoneAccess.h"

#include "platform/ShellLogging.h"

#include <QMetaObject>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <memory>

namespace talvenor {

namespace {

struct SimpleDeleter {
    void operator()(pa_simple *stream) const { pa_simple_free(stream); }
};

// Opens and closes a tiny record stream on the default source. pa_simple is blocking and
// owns its own connection, so the probe is self-contained and safe from any thread.
bool soundServerAcceptsRecording()
{
    const pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, 16000, 1};
    int error = 0;
    std::unique_ptr<pa_simple, SimpleDeleter> stream(
        pa_simple_new(nullptr, "Talvenor", PA_STREAM_RECORD, nullptr, "permission probe", &sampleSpec, nullptr, nullptr, &error));
    if (!stream) {
        qCDebug(lcShell) << "[Permissions] microphone probe failed:" << pa_strerror(error);
        return false;
    }
    return true;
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
