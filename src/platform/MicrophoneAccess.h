#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace talvenor {

// Whether the program may record from the microphone. On Linux there is no per-program
// authorisation: access is granted when the sound server accepts a connection and a record
// stream, and denied otherwise.
class MicrophoneAccess : public QObject {
    Q_OBJECT
public:
    enum class Status { NotDetermined, Restricted, Denied, Authorized };
    Q_ENUM(Status)

    using QObject::QObject;

    // Any thread: the permission model also reads it on a worker, off the hotkey's path.
    virtual Status status() = 0;
    // Asks for access; `completion` is called once, on the object's thread, with the answer.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;

    // Linux: a probe against the PulseAudio (or PipeWire-pulse) server.
    static std::unique_ptr<MicrophoneAccess> createPulse(QObject *parent = nullptr);
};

} // namespace talvenor
