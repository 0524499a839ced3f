#pragma once

#include "onboarding/practice/PracticeCaptureSource.h"

namespace talvenor {

class AudioRecorderPool;
class AudioRecorderService;
class Clock;

// The practice pages' microphone over the capture engine's recorder pool: each capture leases the
// shared recorder of its processing mode bound to the preferred microphone only, so that the check
// and the takes hear the microphone the user chose. Main thread only.
class RecorderPoolPracticeCaptureSource final : public PracticeCaptureSource {
public:
    RecorderPoolPracticeCaptureSource(AudioRecorderPool &pool, Clock &clock);
    ~RecorderPoolPracticeCaptureSource() override;

    void startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> startup,
                      std::shared_ptr<AudioRecordingStartupMetrics> metrics, Callbacks callbacks) override;
    void stopCapture() override;
    void cancelCapture() override;
    double uptimeSeconds() const override;

private:
    // The recorder of the capture that ended, with its callbacks removed.
    std::shared_ptr<AudioRecorderService> release();

    AudioRecorderPool &m_pool;
    Clock &m_clock;
    std::shared_ptr<AudioRecorderService> m_recorder;
};

} // namespace talvenor
