#pragma once

#include "session/RecordingSessionCoordinator.h"
#include "session/WaveformLevelGate.h"

#include <QUuid>

#include <memory>
#include <mutex>
#include <vector>

namespace talvenor {

class AudioCaptureStartup;
class AudioRecordingStartupMetrics;
class Clock;
class ClockTimer;
class RecordingCaptureSource;

// The coordinator until speech recognition joins: it runs the start-attempt protocol, collects
// the recording's samples and its duration, and ends there. Nothing is transcribed, inserted or
// sent, so it never produces a text result. Main thread only (the sample consumer runs on the
// audio thread under the buffer lock).
class CaptureOnlyRecordingSessionCoordinator : public RecordingSessionCoordinator {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDeferredStopDelay{50};
    static constexpr int kSampleRate = 16000;

    struct Dependencies {
        RecordingCaptureSource &capture;
        Clock &clock;
        std::function<bool()> isWhisperModeEnabled;
        std::function<void(const QString &)> log;            // the debug log
        std::function<void(float level)> onWaveformLevel;    // at most 30 a second, main thread
    };

    // The last finished recording, for whoever looks after the capture.
    struct FinishedRecording {
        std::size_t sampleCount = 0;
        double durationSeconds = 0;
        float peakLevel = 0;
    };

    CaptureOnlyRecordingSessionCoordinator(Dependencies dependencies, Callbacks callbacks, QObject *parent = nullptr);
    ~CaptureOnlyRecordingSessionCoordinator() override;

    const RecordingStartLifecycle &recordingStartLifecycle() const override { return m_lifecycle; }
    bool hasAudioRecorder() const override { return m_isCapturing; }

    void startRecording() override;
    void stopRecording() override;
    void cancelForComboKey() override;
    void cancelTranscriptionQueue() override;
    void presentNextTextResult() override {}
    // There is no result panel to edit text in yet: the row is only noted as the last saved
    // recording, which is what a later result would update.
    void presentHistoryRecording(const Recording &recording) override { m_lastSavedRecordingID = recording.id; }
    std::optional<QUuid> lastSavedRecordingID() const { return m_lastSavedRecordingID; }

    std::optional<FinishedRecording> lastRecording() const { return m_lastRecording; }

Q_SIGNALS:
    void recordingFinished(const talvenor::CaptureOnlyRecordingSessionCoordinator::FinishedRecording &recording);

private:
    void handleStartFinished(const QUuid &attemptID, std::exception_ptr error);
    void handleLevel(float level);
    void endCapture(bool keepRecording);
    void setState(const AppState &state);
    void updateDuration();

    Dependencies m_dependencies;
    Callbacks m_callbacks;
    RecordingStartLifecycle m_lifecycle;
    std::optional<QUuid> m_lastSavedRecordingID;
    bool m_isCapturing = false;
    std::shared_ptr<AudioCaptureStartup> m_startup;
    std::shared_ptr<AudioRecordingStartupMetrics> m_metrics;
    WaveformLevelGate m_levelGate;
    std::unique_ptr<ClockTimer> m_durationTimer;
    MonotonicTime m_captureStartedAt;

    std::shared_ptr<std::mutex> m_bufferLock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<float>> m_samples; // guarded by m_bufferLock
    std::optional<FinishedRecording> m_lastRecording;
    quint64 m_levelGeneration = 0;
};

} // namespace talvenor
