#pragma once

#include "session/ActiveReplyContext.h"
#include "session/QualityWaitStage.h"
#include "session/QueuedRecordingSession.h"
#include "session/TextResultState.h"
#include "session/TextResultWriteBack.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QRandomGenerator>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class Clock;
class ClockTimer;
class DictationController;
class DictationQueue;
class DictationRun;
class LiveTranscriptionDeliveryState;
class LiveTyping;
class RecordingCaptureSource;
class RecordingCapsule;
class TextInsertionTarget;
struct DictationRunOutcome;
struct Recording;

// What the user sees of the dictation: the capsule through the recording, the processing and
// the outcome of each take, the waiting messages while a take waits on the language model, the
// text results that wait to be shown and the result panel's write-backs. It listens to the
// controller, the queue and each run; what the user asks of the capsule and the panel (retry,
// cancel, the end of a presentation) it announces. Main thread only.
class DictationPresenter final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        RecordingCapsule &capsule;
        Clock &clock;
        const DictationController &controller;
        const DictationQueue &queue;
        // The live typing of the capture and of the take in front, with its recovery preview.
        LiveTyping &liveTyping;
        TextResultState &results;
        // The clock of the waiting messages: seconds since boot, as a take's release is noted.
        const RecordingCaptureSource &capture;
        // Dismisses the result panel.
        std::function<void()> dismissResultPanel = [] {};
        // The result panel with the writes behind its actions; without it the panel's apply
        // actions do nothing.
        std::optional<TextResultWriteBack::Dependencies> resultPanel = std::nullopt;
        std::function<QString(const QString &key)> localized = [](const QString &key) { return key; };
        // The seed of a take's waiting-message order.
        std::function<quint64()> drawWaitSeed = [] { return QRandomGenerator::system()->generate64(); };
    };

    explicit DictationPresenter(Dependencies dependencies, QObject *parent = nullptr);
    ~DictationPresenter() override;

    // Text results. A review result waits to be shown; a quiet one may already be in its target.
    void appendTextResult(RecordingTextResult result);
    void appendQuietTextResult(RecordingTextResult result);
    // The completed capsule for a delivered text; tapping it opens the text (after the earlier
    // quiet ones). An uncertain text is set aside as quiet first.
    void showCompletedResult(const RecordingTextResult &result);
    void openCompletedResult(const RecordingTextResult &result);
    // Shows the next waiting text result, if any and if nothing else holds the capsule.
    void presentNextTextResult();
    // The pending-results capsule's tap.
    void openPendingResults();
    // A stored recording offered for editing: its text waits like any other result (counted on
    // the capsule while the user is to open results), tied to its row for the user's edits.
    void presentHistoryRecording(const Recording &recording);
    // The result panel's close and copy actions for `result`; either lets the next waiting result
    // open at once. Ignored for a result no longer shown and while a write-back runs.
    void closeTextResult(const RecordingTextResult &result);
    void copyTextResult(const QString &text, const RecordingTextResult &result);

    // The result panel's actions that write elsewhere (see TextResultWriteBack).
    QCoro::Task<> applyTextResult(QString text, RecordingTextResult result);
    QCoro::Task<> applyReplyDraft(QString text);
    QCoro::Task<> copyResultAndReturn(QString text, std::shared_ptr<TextInsertionTarget> target,
                                      bool selectInsertedRange);

    // A reply-assistant run takes (or gives back) the result panel and the insertion target;
    // the queue waits while the run holds the target.
    void beginReplyPresentation(ActiveReplyContext context);
    void endReplyPresentation();

    // Processing of the take in front has begun: when it waits on the language model, the
    // transcribing capsule rotates its waiting messages until a stage report ends that.
    void beginProcessingWait(const QUuid &sessionID, bool waitsOnLanguageModel);
    // The processing of `sessionID` reached `stage`; processing and inserting stop the rotation
    // for good and are shown instead.
    void updateWaitStage(QualityWaitStage stage, const QUuid &sessionID);
    // Listens to the reports of `run`: its waiting stages, its live typing, what the user is to
    // see of it and its end. Every run the queue starts is presented.
    void presentRun(DictationRun &run);
    void presentOutcome(const DictationRunOutcome &outcome);
    // Types the recognised text of `state` now (a run's live delivery).
    void startLiveDelivery(const std::shared_ptr<LiveTranscriptionDeliveryState> &state);
    std::optional<QUuid> recoveryPreviewOwner() const;

    // The take in front as presented, from the queue's hand-over to the end of its processing.
    const std::optional<QueuedRecordingSession> &activeProcessingSession() const { return m_activeSession; }
    bool activeProcessingAIWait() const { return m_activeProcessingAIWait; }
    const std::optional<QUuid> &visibleTranscribingSessionID() const { return m_visibleTranscribingSessionID; }
    // The live-finishing capsule shown for a session typed live, until that session ends.
    struct LiveFinishingPresentation {
        QUuid sessionID;
        int presentation = 0;
    };
    const std::optional<LiveFinishingPresentation> &liveFinishingPresentation() const
    {
        return m_liveFinishingPresentation;
    }
    const std::optional<ActiveReplyContext> &activeReplyContext() const { return m_results.activeReplyContext; }
    bool replyAssistantOwnsTarget() const { return m_results.replyAssistantOwnsTarget; }
    bool replyFallbackPermissionDenied() const { return m_results.replyFallbackPermissionDenied; }
    const RecordingTextResultQueue &pendingTextResults() const { return m_results.pending; }
    const TextResultState &textResults() const { return m_results; }

Q_SIGNALS:
    // The failed capsule's retry was tapped.
    void retryRequested(const talvenor::QueuedRecordingSession &session);
    // The transcribing capsule's cancel was tapped.
    void cancelRequested();
    // The capsule counts the waiting results now.
    void pendingResultsShown();
    // The result panel's presentation ended.
    void presentationEnded();
    // The result panel shows `text`.
    void textResultShown(const QString &text);
    // The user closed the last result: nothing more is shown.
    void textResultsClosed();
    // A reply run gave the insertion target back.
    void replyPresentationEnded();

private:
    // What the controller announces.
    void prepareForCapture();
    void showRecording(bool whisper);
    void updateQueueBadge();
    void showTranscribing();

    // What the queue announces.
    void takeSession();
    void showTranscribingIfDue();
    void endProcessing(const QUuid &sessionID);
    void dropEverything();
    void markStreamingStarted(const QUuid &sessionID);

    // Waiting messages.
    bool isActive(const QUuid &sessionID) const;
    void refreshWaitMessage();
    void scheduleWaitRotation(const QUuid &sessionID);
    void endProcessingWait();

    // The panel, filled for `result`; with `selectionReady` its text to replace is selected in
    // the target and the panel leaves the focus there.
    void showResultPanel(const RecordingTextResult &result, bool selectionReady);
    // Selects the text a replacing result was written over, then shows the result.
    QCoro::Task<> prepareReplacement(RecordingTextResult result);
    bool isIdleForResults() const;

    // Waiting results let go of targets whose field can no longer take their text back.
    void releaseUnreachableTargets();

    Dependencies m_dependencies;
    TextResultState &m_results;
    std::unique_ptr<TextResultWriteBack> m_writeBack;

    // The take in front as presented, from the queue's hand-over to the end of its processing.
    std::optional<QueuedRecordingSession> m_activeSession;
    std::optional<QUuid> m_visibleTranscribingSessionID;
    std::optional<LiveFinishingPresentation> m_liveFinishingPresentation;
    bool m_activeProcessingHasStreamingStarted = false;
    // The replacing result whose selection is being prepared, so that it is prepared once.
    std::optional<QUuid> m_preparingTextResultID;
    // The result whose text the panel holds: only its own text is taken back from the panel.
    std::optional<QUuid> m_panelTextResultID;

    // Waiting messages of the take in front.
    bool m_activeProcessingAIWait = false;
    quint64 m_activeProcessingWaitSeed = 0;
    std::optional<QualityWaitStage> m_activeProcessingWaitTerminalStage;
    std::unique_ptr<ClockTimer> m_waitRotationTimer;
    QUuid m_waitRotationSessionID;
};

} // namespace talvenor
