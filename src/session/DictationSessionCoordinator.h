#pragma once

#include "audio/AudioCaptureInvalidation.h"
#include "audio/WhisperGainProcessor.h"
#include "platform/Clock.h"
#include "session/ActiveReplyContext.h"
#include "session/CompletedCapture.h"
#include "session/DictationRun.h"
#include "session/DictationStatus.h"
#include "session/QualityWaitStage.h"
#include "session/RecordingCapturePreparation.h"
#include "session/RecordingQueueState.h"
#include "session/RecordingSessionCoordinator.h"
#include "session/TextResultState.h"
#include "session/TextResultWriteBack.h"
#include "session/WaveformLevelGate.h"

#include <QRandomGenerator>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace talvenor {

class AudioCaptureStartup;
class AudioRecordingStartupMetrics;
class LiveTyping;
class DictationSettings;
class LiveTranscriptionDeliveryState;
class QueuedSessionProcessor;
class RecordingCaptureSource;
class RecordingCapsule;
class RecoveryPreviewPanel;
class TextInserter;
class TextInsertionTarget;

// The one controller of dictation, from hotkey-down to the queue: it refuses a start when it
// must, opens the microphone, defers a stop that comes while the microphone is still starting,
// drops takes too short and quiet to hold speech, queues finished captures and hands them one at
// a time to the processing, with retry and cancellation. While the user speaks it types what was
// recognised into the captured field (live typing), with a recovery preview when writes fail.
// Main thread only; the sample consumer and the level callback run on the audio thread and touch
// only the capture buffer, the segmentation hand-off and the startup.
class DictationSessionCoordinator final : public RecordingSessionCoordinator, public DictationStatus {
    Q_OBJECT
public:
    static constexpr int kSampleRate = 16000;
    static constexpr std::chrono::milliseconds kDeferredStopDelay{50};
    static constexpr std::chrono::milliseconds kInterruptionHintDuration{1200};
    static constexpr double kHintSeconds = 2.0;
    static constexpr double kShortestKeptTake = 3.0; // seconds
    static constexpr float kWhisperPeakThreshold = 0.004f;
    static constexpr float kStandardPeakThreshold = 0.01f;
    static constexpr int kMaximumCapturesAhead = 4;

    struct Dependencies {
        RecordingCaptureSource &capture;
        Clock &clock;
        RecordingCapsule &capsule;
        QueuedSessionProcessor &processor;
        DictationSettings &settings;
        // Refreshes the permission state and answers whether every required permission is there.
        std::function<bool()> refreshRequiredPermissions = [] { return true; };
        // Re-reads the microphone authorisation and answers whether it is granted.
        std::function<bool()> refreshMicrophoneGranted = [] { return true; };
        std::function<bool()> isWhisperModeEnabled = [] { return false; };
        // The focused field, captured for the text; null when there is none.
        std::function<std::shared_ptr<TextInsertionTarget>()> captureTarget = [] { return nullptr; };
        // Dismisses the result panel.
        std::function<void()> dismissResultPanel = [] {};
        // The result panel with the writes behind its actions; without it the panel's apply
        // actions do nothing.
        std::optional<TextResultWriteBack::Dependencies> resultPanel = std::nullopt;
        std::function<QString(const QString &key)> localized = [](const QString &key) { return key; };
        std::function<void(const QString &)> log = [](const QString &) {};
        // The seed of a session's waiting-message order.
        std::function<quint64()> drawWaitSeed = [] { return QRandomGenerator::system()->generate64(); };
        // Configuration, segmentation and live typing of a new capture; without it a capture
        // keeps only its audio and target.
        RecordingCapturePreparation *preparation = nullptr;
        // Where live typing writes; without it nothing is typed while the user speaks.
        TextInserter *liveInserter = nullptr;
        RecoveryPreviewPanel *recoveryPreview = nullptr;
    };

    explicit DictationSessionCoordinator(Dependencies dependencies, QObject *parent = nullptr);
    ~DictationSessionCoordinator() override;

    const RecordingStartLifecycle &recordingStartLifecycle() const override { return m_lifecycle; }
    bool hasAudioRecorder() const override { return m_isCapturing; }
    // DictationStatus.
    const DictationSettings &settings() const override { return m_dependencies.settings; }
    bool isCaptureInProgress() const override
    {
        return m_isCapturing || m_lifecycle.pendingAttemptID.has_value();
    }
    bool isShowingCaptureInterruptionHint() const override { return m_isShowingCaptureInterruptionHint; }
    bool hasPendingTakes() const override { return !m_queue.pendingSessions.empty(); }

    void startRecording() override;
    void stopRecording() override;
    void cancelForComboKey() override;
    void cancelTranscriptionQueue() override;
    void presentNextTextResult() override;
    void presentHistoryRecording(const Recording &recording) override;

    // Text results. A review result waits to be shown; a quiet one may already be in its target.
    void appendTextResult(RecordingTextResult result);
    void appendQuietTextResult(RecordingTextResult result);
    // The completed capsule for a delivered text; tapping it opens the text (after the earlier
    // quiet ones). An uncertain text is set aside as quiet first.
    void showCompletedResult(const RecordingTextResult &result);
    void openCompletedResult(const RecordingTextResult &result);
    // The pending-results capsule's tap.
    void openPendingResults();

    // The result panel's actions that write elsewhere (see TextResultWriteBack).
    QCoro::Task<> applyTextResult(QString text, RecordingTextResult result);
    QCoro::Task<> applyReplyDraft(QString text);
    QCoro::Task<> copyResultAndReturn(QString text, std::shared_ptr<TextInsertionTarget> target,
                                      bool selectInsertedRange);
    void finishResultPresentation(bool copied, const std::optional<QString> &message);

    // Processing of the active session has begun: when it waits on the language model, the
    // transcribing capsule rotates its waiting messages until a stage report ends that.
    void beginProcessingWait(const QUuid &sessionID, bool waitsOnLanguageModel);
    // The processing of `sessionID` reached `stage`; processing and inserting stop the rotation
    // for good and are shown instead.
    void updateWaitStage(QualityWaitStage stage, const QUuid &sessionID);

    // Listens to the reports of `run`: its waiting stages, its live typing, what the user is to
    // see of it and its end. The queue does so for each session it hands to the processing.
    void presentRun(DictationRun &run);
    void presentOutcome(const DictationRunOutcome &outcome);

    // The first piece of the active session's speech answer arrived.
    void markStreamingStarted(const QUuid &sessionID);
    bool activeProcessingHasStreamingStarted() const { return m_activeProcessingHasStreamingStarted; }
    // The text the processing of the active session last produced (empty while it waits).
    void setCurrentFullResponse(QString text) { m_currentFullResponse = std::move(text); }
    const QString &currentFullResponse() const { return m_currentFullResponse; }
    // The processing of `sessionID` ended, whatever its outcome: the waiting messages stop, and
    // when it is still the active session its presentation fields are cleared. The queue's own
    // bookkeeping waits for the processor's completion.
    void endProcessing(const QUuid &sessionID);

    // Queues a failed session again when nothing else is queued, processed or recorded.
    void retryQueuedRecording(const QueuedRecordingSession &session);
    // A reply-assistant run takes (or gives back) the result panel and the insertion target;
    // the queue waits while the run holds the target.
    void beginReplyPresentation(ActiveReplyContext context);
    void endReplyPresentation();

    const RecordingQueueState &recordingQueue() const { return m_queue; }
    const std::optional<QueuedRecordingSession> &activeProcessingSession() const { return m_activeProcessingSession; }
    bool activeProcessingAIWait() const { return m_activeProcessingAIWait; }
    const std::optional<QualityWaitStage> &activeProcessingWaitTerminalStage() const
    {
        return m_activeProcessingWaitTerminalStage;
    }
    const std::optional<QUuid> &visibleTranscribingSessionID() const { return m_visibleTranscribingSessionID; }
    const std::optional<ActiveReplyContext> &activeReplyContext() const { return m_results.activeReplyContext; }
    bool replyAssistantOwnsTarget() const { return m_results.replyAssistantOwnsTarget; }
    bool replyFallbackPermissionDenied() const { return m_results.replyFallbackPermissionDenied; }
    float peakAudioLevel() const { return m_peakAudioLevel; }
    double startupUIFeedbackLatency() const { return m_startupUIFeedbackLatency; }
    const RecordingTextResultQueue &pendingTextResults() const { return m_results.pending; }
    std::optional<QUuid> lastSavedRecordingID() const { return m_results.lastSavedRecordingID; }
    const TextResultState &textResults() const { return m_results; }

    // Live typing of the capture and of the take in front, with its recovery preview.
    LiveTyping &liveTyping() const { return *m_liveTyping; }
    void startLiveDelivery(const std::shared_ptr<LiveTranscriptionDeliveryState> &state);
    std::optional<QUuid> recoveryPreviewOwner() const;
    // Drops the capture's live typing and cancels its target.
    void discardCaptureLiveTyping();
    const std::shared_ptr<LiveTranscriptionDeliveryState> &captureLiveDelivery() const { return m_captureLiveDelivery; }

    // The elapsed-time text of the capsule: minutes (not capped) and seconds.
    static QString formatElapsed(std::chrono::seconds elapsed);

Q_SIGNALS:
    // The session in front was handed to the processing with `run`, which reports on it until it
    // finishes.
    void runStarted(talvenor::DictationRun *run);

private:
    struct CaptureBuffer {
        std::mutex lock;
        std::vector<float> samples;
    };

    // Start.
    void handleStartFinished(const QUuid &attemptID, const std::shared_ptr<AudioCaptureStartup> &startup,
                             std::exception_ptr error);
    void handleAudioLevel(const QUuid &attemptID, float level);
    void handleCaptureInvalidated(const QUuid &attemptID, const AudioCaptureInvalidation &invalidation);
    void stopOlderLiveTyping();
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
    void showCaptureInterruptionHint(std::function<void()> continuation);
    void cancelCaptureInterruptionHint();
    void showNoValidSpeechHint();
    // The dropped capture's segmentation session stops and its kept configuration goes.
    void dropCaptureSetup();
    // The waiting sessions are dropped unprocessed: their segmentation sessions stop and go.
    void cancelPendingSegmentation();
    void emptyCaptureBuffer();
    void tearDownCapture();

    // Queue.
    void updateQueueBadge();
    void settleAfterCapture(bool keepsOverlay);
    void runRecordingQueue();
    void scheduleQueueStep(const QUuid &taskID);
    void runQueueStep(const QUuid &taskID);
    bool mayShowRecoveryPreview(const LiveTranscriptionDeliveryState &state) const;
    void finishProcessing(const QUuid &taskID, const QUuid &sessionID);
    void finishQueueTask(const QUuid &taskID);
    void presentTranscribingState();

    // Waiting messages.
    void refreshWaitMessage();
    void scheduleWaitRotation(const QUuid &sessionID);
    void endProcessingWait();

    // A presentation of the result panel ended: idle, then the queue or the next result.
    void resumeAfterPresentation();
    // Waiting results let go of targets whose field can no longer take their text back.
    void releaseUnreachableTargets();

    Dependencies m_dependencies;
    LiveTyping *m_liveTyping; // a child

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
    TextDisplayMode m_captureTextDisplayMode = TextDisplayMode::whileSpeaking;
    bool m_captureCharacterByCharacterEnabled = false;
    float m_peakAudioLevel = 0;
    AudioCaptureProcessingMode m_recordingProcessingMode = AudioCaptureProcessingMode::standard;
    WaveformLevelGate m_levelGate;

    // The disconnection hint and what follows it.
    std::unique_ptr<ClockTimer> m_interruptionHintTimer;
    std::function<void()> m_interruptionContinuation;
    bool m_isShowingCaptureInterruptionHint = false;

    // The queue.
    RecordingQueueState m_queue;
    std::optional<QUuid> m_queueTaskID;
    bool m_queueWaitsForHint = false;
    std::optional<QueuedRecordingSession> m_activeProcessingSession;
    std::optional<QUuid> m_visibleTranscribingSessionID;
    bool m_activeProcessingHasStreamingStarted = false;
    QString m_currentFullResponse;

    // Waiting messages of the active session.
    bool m_activeProcessingAIWait = false;
    quint64 m_activeProcessingWaitSeed = 0;
    std::optional<QualityWaitStage> m_activeProcessingWaitTerminalStage;
    std::unique_ptr<ClockTimer> m_waitRotationTimer;
    QUuid m_waitRotationSessionID;

    // Results and the reply assistant.
    TextResultState m_results;
    std::unique_ptr<TextResultWriteBack> m_writeBack;
};

} // namespace talvenor
