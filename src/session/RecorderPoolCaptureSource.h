#pragma once

#include "session/RecordingCaptureSource.h"

namespace talvenor {

class AudioInputDeviceSettings;
class AudioRecorderPool;
class AudioRecorderService;
class Clock;

// The coordinator's microphone over the capture engine's recorder pool: each dictation leases
// the recorder of its processing mode on the configured route; the microphone preferences and the
// routing's memory of the last route name the microphone on the capsule. Main thread only.
class RecorderPoolCaptureSource final : public RecordingCaptureSource {
public:
    RecorderPoolCaptureSource(AudioRecorderPool &pool, const AudioInputDeviceSettings &settings, Clock &clock);
    ~RecorderPoolCaptureSource() override;

    std::optional<AudioInputRoutePreparation>
    startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> startup,
                 std::shared_ptr<AudioRecordingStartupMetrics> metrics, std::function<void(float level)> onLevel,
                 std::function<void(const AudioCaptureInvalidation &)> onInvalidated,
                 std::function<void(const AudioInputRoutePreparation &)> onRouteReady) override;
    void stopCapture() override;
    void cancelCapture() override;
    MicrophoneIndicatorPreference microphoneIndicatorPreference() const override;
    std::optional<RecordingMicrophoneIndicatorState> recentMicrophoneRoute() const override;
    std::optional<RecordingMicrophoneIndicatorState> predictedMicrophone() const override;
    double uptimeSeconds() const override;

private:
    // Drops the callbacks of the leased recorder and hands it back to the caller.
    std::shared_ptr<AudioRecorderService> releaseRecorder();

    AudioRecorderPool &m_pool;
    const AudioInputDeviceSettings &m_settings;
    Clock &m_clock;
    std::shared_ptr<AudioRecorderService> m_recorder;
};

} // namespace talvenor
