#pragma once

#include "audio/AudioCaptureInvalidation.h"
#include "audio/AudioInputRouteRecords.h"
#include "audio/WhisperGainProcessor.h"
#include "dictation/capture/CaptureEnd.h"
#include "dictation/capture/StartRefusal.h"
#include "platform/Clock.h"
#include "session/CompletedCapture.h"
#include "session/RecordingSessionCoordinator.h"
#include "session/WaveformLevelGate.h"

#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace talvenor {

class AudioCaptureStartup;
class AudioRecordingStartupMetrics;
class DictationQueue;
class LiveTranscriptionDeliveryState;
class LiveTyping;
struct QueuedRecordingSession;
class RecordingCapturePreparation;
class RecordingCaptureSource;
class TextInsertionTarget;
struct TextResultState;

// The dictation from hotkey-down to the queue, and the one owner of the app state: it refuses a
// start when it must, opens the microphone, defers a stop that comes while the microphone is still
// starting, drops takes too short and quiet to hold speech, pauses a take the microphone lost
// while the user is told, and hands finished captures to the queue. What happens to a capture it
// reports as facts (started, ended and how, refused and why); the capsule presenter decides what
// the user sees of them. The result presenter in turn announces what the result panel and the
// capsule show of the text results, and the controller alone turns that into the app state (a
// shown result, or idle once the last is closed or only counted). Main thread only; the sample
// consumer and the level callback run on the audio thread and touch only the capture buffer, the
// segmentation hand-off and the startup.
class DictationController final : public RecordingSessionCoordinator {
    Q_OBJECT
public:
    static constexpr int kSampleRate = 16000;
    static constexpr std::chrono::milliseconds kDeferredStopDelay{50};
    // How long a take the microphone lost waits, while the capsule says so, before it goes on.
    static constexpr std::chrono::milliseconds kInterruptionHintDuration{1200};
    static constexpr double kShortestKeptTake = 3.0; // seconds
    static constexpr float kWhisperPeakThreshold = 0.004f;
    static constexpr float kStandardPeakThreshold = 0.01f;
    static constexpr int kMaximumCapturesAhead = 4;

    struct Dependencies {
        RecordingCaptureSource &capture;
        Clock &clock;
        DictationQueue &queue;
        // The live typing of the capture.
        LiveTyping &liveTyping;
        // While a result is written back no recording starts; a reply run holding the target keeps
        // the state as it is when the queue ends.
        const TextResultState &results;
        // Refreshes the permission state and answers whether every required permission is there.
        std::function<bool()> refreshRequiredPermissions = [] { return true; };
        // Re-reads the microphone authorisation and answers whether it is granted.
        std::function<bool()> refreshMicrophoneGranted = [] { return true; };
        std::function<bool()> isWhisperModeEnabled = [] { return false; };
        // The focused field, captured for the text; null when there is none.
        std::function<std::shared_ptr<TextInsertionTarget>()> captureTarget = [] { return nullptr; };
        std::function<void(const QString &)> log = [](const QString &) {};
        // Configuration, segmentation and live typing of a new capture; without it a capture
        // keeps only its audio and target.
        RecordingCapturePreparation *preparation = nullptr;
        // Asked as a capture starts: receives each captured block on the capture thread.
        std::function<std::function<void(std::span<const float>)>()> waveformSampleSink = {};
    };

    explicit DictationController(Dependencies dependencies, QObject *parent = nullptr);
    ~DictationController() override;

    const RecordingStartLifecycle &recordingStartLifecycle() const override { return m_lifecycle; }
    bool hasAudioRecorder() const override { return m_isCapturing; }
    // A recording runs or its start is pending.
    bool isCaptureInProgress() const { return m_isCapturing || m_lifecycle.pendingAttemptID.has_value(); }
    bool isShowingCaptureInterruptionHint() const { return m_isShowingCaptureInterruptionHint; }

    void startRecording() override;
    void stopRecording() override;
    void cancelForComboKey() override;
    void cancelTranscriptionQueue() override;
    void presentNextTextResult() override;
    void presentHistoryRecording(const Recording &recording) override;

    // The failed capsule's retry: queues the failed take again when nothing else is queued,
    // processed or recorded.
    void retryQueuedRecording(const QueuedRecordingSession &session);
    // The result panel's presentation ended: idle, then the queue or the next result.
    void resumeAfterPresentation();
    // The capsule shows the count of waiting results: nothing is being recorded or processed.
    void settleOnWaitingResults();
    // The result panel shows `text` for the user to review.
    void showTextResult(const QString &text);
    // The user closed the last result shown: idle, unless a recording or a take has begun.
    void settleAfterTextResults();

    float peakAudioLevel() const { return m_peakAudioLevel; }
    double startupUIFeedbackLatency() const { return m_startupUIFeedbackLatency; }
    const std::shared_ptr<LiveTranscriptionDeliveryState> &captureLiveDelivery() const { return m_captureLiveDelivery; }
    // Drops the capture's live typing and cancels its target.
    void discardCaptureLiveTyping();

    // The elapsed-time text of the capsule: minutes (not capped) and seconds.
    static QString formatElapsed(std::chrono::seconds elapsed);

Q_SIGNALS:
    // A start got past its checks; the capture opens next, and its live typing follows.
    void captureStarting();
    // A press started no capture, for `reason`.
    void startRefused(talvenor::StartRefusal reason);
    // The capture opened the microphone (in whisper mode when `whisper`). `microphone` is which of
    // the user's two microphones records, pending until one is named; none when the user has set
    // no preferred microphone apart from the fallback one.
    void captureStarted(bool whisper, std::optional<talvenor::RecordingMicrophoneIndicatorState> microphone);
    // The microphone delivered its first audio: the take is being recorded.
    void recordingBegan(bool whisper);
    // The capture of the current attempt opened the microphone `deviceName`.
    void microphoneRouteOpened(const QString &deviceName, talvenor::AudioInputRouteSource source);
    // The capture let go of its microphone without a normal stop: its start failed or was
    // cancelled, it was cancelled, or the microphone went away. No microphone records.
    void microphoneAbandoned();
    // The microphone's level, at most as often as the waveform redraws.
    void levelChanged(float level, talvenor::MonotonicTime capturedAt);
    // A capture ended as `end` says.
    void captureEnded(talvenor::CaptureEnd end);
    // A capture began or ended: the count of takes ahead is shown only while recording.
    void captureActivityChanged();
    // A capture was given up or left no take (a cancel, an empty take, a start that failed or
    // never delivered), and nothing else is recorded or processed.
    void captureLeftNothing();
    // Nothing is recorded or paused for, and a take is processed: its processing is what the
    // dictation is doing (a take was handed over, a capture ended beside it, or the pause after
    // a disconnection ended).
    void processingCameToFront();
    // The text results that wait may be offered now.
    void textResultsMayBePresented();
    // The floating widget's edit action chose a history row.
    void historyRecordingPresented(const talvenor::Recording &recording);

private:
    struct CaptureBuffer {
        std::mutex lock;
        std::vector<float> samples;
    };

    // Start.
    void handleStartFinished(const QUuid &attemptID, const std::shared_ptr<AudioCaptureStartup> &startup,
                             std::exception_ptr error);
    void handleAudioLevel(const QUuid &attemptID, float level, MonotonicTime capturedAt);
    void handleCaptureInvalidated(const QUuid &attemptID, const AudioCaptureInvalidation &invalidation);
    void handleCaptureRouteReady(const QUuid &attemptID, const AudioInputRoutePreparation &route);
    // Which microphone a starting capture records, from the route the recorder prepared; none
    // when the user is not to be told.
    std::optional<RecordingMicrophoneIndicatorState>
    microphoneIndicator(const std::optional<AudioInputRoutePreparation> &preparedRoute) const;
    bool isCurrentAttempt(const QUuid &attemptID) const;
    void resetStart();
    void startDurationTimer();
    void tickDuration();
    void finishStartupMetrics(bool succeeded);
    void cancelRecordingStartup(const QString &reason);

    // Stop and queue.
    void endCaptureForStop();
    CompletedCapture makeCompletedCapture();
    void enqueueCompletedCapture(CompletedCapture capture, bool interrupted);
    void discardCapture(const CompletedCapture &capture);
    // The pause after a disconnection, then `continuation`.
    void pauseForInterruption(std::function<void()> continuation);
    void cancelCaptureInterruptionHint();
    // A take too short to hold speech was dropped.
    void endWithoutSpeech();
    // The dropped capture's segmentation session stops, its journal goes, and its kept configuration too.
    void dropCaptureSetup();
    void emptyCaptureBuffer();
    void tearDownCapture();

    // After the capture: recording, idle or the take in processing. A capture whose end was
    // not reported as such (`leftNothing`) reports that it left nothing once nothing else is
    // recorded or processed.
    void settleAfterCapture(bool leftNothing);
    // Nothing is recorded, no pause after a disconnection runs, and a take is processed.
    bool isProcessingInFront() const;
    void presentTranscribingState();
    void settleAfterQueue();

    Dependencies m_dependencies;

    // The capture in progress.
    RecordingStartLifecycle m_lifecycle;
    bool m_isCapturing = false; // the recorder delivers: the first buffer arrived
    std::shared_ptr<AudioCaptureStartup> m_captureStartup;
    std::shared_ptr<AudioRecordingStartupMetrics> m_startupMetrics;
    std::shared_ptr<CaptureBuffer> m_captureBuffer = std::make_shared<CaptureBuffer>();
    std::optional<MonotonicTime> m_recordingStartTime;
    std::optional<double> m_recordingIntentStartedAtUptime;
    double m_startupUIFeedbackLatency = 0;
    std::unique_ptr<ClockTimer> m_durationTimer;
    std::unique_ptr<ClockTimer> m_deferredStopTimer;
    std::optional<QUuid> m_deferredStopAttemptID;
    std::shared_ptr<TextInsertionTarget> m_captureTarget;
    std::shared_ptr<LiveTranscriptionDeliveryState> m_captureLiveDelivery;
    std::shared_ptr<const CapturedModelConfiguration> m_captureModelConfiguration;
    std::optional<QUuid> m_captureAccelerationID;
    std::optional<QUuid> m_captureTakeID;
    TextDisplayMode m_captureTextDisplayMode = TextDisplayMode::whileSpeaking;
    bool m_captureCharacterByCharacterEnabled = false;
    float m_peakAudioLevel = 0;
    AudioCaptureProcessingMode m_recordingProcessingMode = AudioCaptureProcessingMode::standard;

    // The pause after a disconnection and what follows it.
    std::unique_ptr<ClockTimer> m_interruptionHintTimer;
    std::function<void()> m_interruptionContinuation;
    bool m_isShowingCaptureInterruptionHint = false;
};

} // namespace talvenor
