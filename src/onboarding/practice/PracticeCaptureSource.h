#pragma once

#include "audio/AudioCaptureInvalidation.h"

#include <QString>

#include <functional>
#include <memory>

namespace talvenor {

class AudioCaptureStartup;
class AudioRecordingStartupMetrics;

// The microphone as the practice pages use it: the dictation's shared capture engine bound to the
// preferred microphone only, one capture at a time, ended by exactly one of stop or cancel.
// Main thread only; `onLevel` runs on the audio thread, the others on the main thread.
class PracticeCaptureSource {
public:
    struct Callbacks {
        std::function<void(float level)> onLevel;
        // The capture is bound to this device.
        std::function<void(const QString &deviceName)> onRouteReady;
        std::function<void(const AudioCaptureInvalidation &)> onInvalidated;
    };

    virtual ~PracticeCaptureSource() = default;

    virtual void startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> startup,
                              std::shared_ptr<AudioRecordingStartupMetrics> metrics, Callbacks callbacks) = 0;
    // Ends the capture and parks the engine for a fast next start.
    virtual void stopCapture() = 0;
    virtual void cancelCapture() = 0;
    // The uptime scale of the start-up record, in seconds.
    virtual double uptimeSeconds() const = 0;
};

} // namespace talvenor
