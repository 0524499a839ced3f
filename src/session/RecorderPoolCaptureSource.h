#pragma once

#include "session/RecordingCaptureSource.h"

namespace talvenor {

class AudioRecorderPool;
class AudioRecorderService;
class Clock;

// The coordinator's microphone over the capture engine's recorder pool: each dictation leases
// the recorder of its processing mode on the configured route. Main thread only.
class RecorderPoolCaptureSource final : public RecordingCaptureSource {
public:
    RecorderPoolCaptureSource(AudioRecorderPool &pool, Clock &clock);
    ~RecorderPoolCaptureSource() override;

    void startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> startup,
                      std::shared_ptr<AudioRecordingStartupMetrics> metrics,
                      std::function<void(float level)> onLevel,
                      std::function<void(const AudioCaptureInvalidation &)> onInvalidated) override;
    void stopCapture() override;
    void cancelCapture() override;
    double uptimeSeconds() const override;

private:
    AudioRecorderPool &m_pool;
    Clock &m_clock;
    std::shared_ptr<AudioRecorderService> m_recorder;
};

} // namespace talvenor
