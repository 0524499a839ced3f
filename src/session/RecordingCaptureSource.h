#pragma once

#include "audio/AudioCaptureInvalidation.h"

#include <functional>
#include <memory>

namespace talvenor {

class AudioCaptureStartup;
class AudioRecordingStartupMetrics;

// The microphone as the recording coordinator uses it: one capture at a time, started into a
// startup (whose sample queue receives the 16 kHz blocks) and ended by exactly one of stop or
// cancel. Main thread only; `onLevel` is called on the audio thread, `onInvalidated` (the
// running capture lost its microphone or its data path) on the main thread.
class RecordingCaptureSource {
public:
    virtual ~RecordingCaptureSource() = default;

    // Takes a recorder for the whisper or standard processing and begins the start.
    virtual void startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> startup,
                              std::shared_ptr<AudioRecordingStartupMetrics> metrics,
                              std::function<void(float level)> onLevel,
                              std::function<void(const AudioCaptureInvalidation &)> onInvalidated) = 0;
    virtual void stopCapture() = 0;
    virtual void cancelCapture() = 0;
    // The uptime scale of the start-up record, in seconds.
    virtual double uptimeSeconds() const = 0;
};

} // namespace talvenor
