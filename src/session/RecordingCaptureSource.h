#pragma once

#include "audio/AudioCaptureInvalidation.h"
#include "audio/AudioInputRouteRecords.h"

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class AudioCaptureStartup;
class AudioRecordingStartupMetrics;

// The user's choice of microphones as far as the capsule's microphone indicator reads it.
struct MicrophoneIndicatorPreference {
    bool showMicrophoneIndicator = true;
    QString preferredDeviceId = kSystemDefaultDeviceId;
    // The microphone used when the preferred one is missing.
    QString fallbackDeviceId = kSystemDefaultDeviceId;
};

// The microphone as the recording coordinator uses it: one capture at a time, started into a
// startup (whose sample queue receives the 16 kHz blocks) and ended by exactly one of stop or
// cancel. Main thread only; `onLevel` is called on the audio thread, `onInvalidated` (the
// running capture lost its microphone or its data path) and `onRouteReady` (the microphone the
// capture actually opened) on the main thread.
class RecordingCaptureSource {
public:
    virtual ~RecordingCaptureSource() = default;

    // Takes a recorder for the whisper or standard processing and begins the start. Answers the
    // route of the engine the recorder had prepared for it, when it had one: the microphone the
    // capture will most likely open.
    virtual std::optional<AudioInputRoutePreparation>
    startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> startup,
                 std::shared_ptr<AudioRecordingStartupMetrics> metrics, std::function<void(float level)> onLevel,
                 std::function<void(const AudioCaptureInvalidation &)> onInvalidated,
                 std::function<void(const AudioInputRoutePreparation &)> onRouteReady) = 0;
    virtual void stopCapture() = 0;
    virtual void cancelCapture() = 0;
    // What names the microphone before a capture reports its route: the user's rule, the route
    // prepared last, and the routing's guess at the next one.
    virtual MicrophoneIndicatorPreference microphoneIndicatorPreference() const = 0;
    virtual std::optional<RecordingMicrophoneIndicatorState> recentMicrophoneRoute() const = 0;
    virtual std::optional<RecordingMicrophoneIndicatorState> predictedMicrophone() const = 0;
    // The uptime scale of the start-up record, in seconds.
    virtual double uptimeSeconds() const = 0;
};

} // namespace talvenor
