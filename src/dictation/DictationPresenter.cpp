/*
 * Drives the capsule and the result panel from the signals of the dictation controller, the queue
 * and the current run. It follows one take in front, from takeSession until endProcessing or
 * dropEverything, and compares session IDs so that late reports of another take do not disturb it.
 * Texts for the user wait in a pending list, move one at a time into the active slot and are shown
 * by presentNextTextResult, which gives up quietly when the moment is wrong and is called again
 * later. Wait messages run beside this on a timer that rearms itself. What the user asks for on
 * the capsule, such as a cancel or a retry, leaves as signals.
 */
#include "dictation/DictationPresenter.h"

#include "dictation/DictationController.h"
#include "dictation/DictationQueue.h"
#include "dictation/DictationRun.h"
#include "history/Recording.h"
#include "insertion/TextDeliveryService.h"
#include "insertion/TextInsertionTarget.h"
#include "platform/Clock.h"
#include "session/LiveTyping.h"
#include "session/RecordingCapsule.h"
#include "session/RecordingCaptureSource.h"
#include "session/TextResultPanel.h"
#include "session/WaitMessageRotation.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace talvenor {

// The later members are initialised from m_dependencies, because the parameter has been moved from
// by then. The connections use this object as their context, so they end with it.
DictationPresenter::DictationPresenter(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_results(m_dependencies.results)
    , m_waitRotationTimer(m_dependencies.clock.createTimer(this))
{
    connect(m_waitRotationTimer.get(), &ClockTimer::timedOut, this, [this] {
        // A timer left over from an ended take does nothing.
        const QUuid sessionID = m_waitRotationSessionID;
        // The session ID was noted when the timer was armed, so it may name a take that is no
        // longer in front.
        if (!isActive(sessionID))
            return;
        refreshWaitMessage();
        // The timer is armed anew after each change of message; the chain ends when
        // scheduleWaitRotation finds nothing left to rotate.
        scheduleWaitRotation(sessionID);
    });
    // Writing back needs the result panel, so without one m_writeBack stays null and the apply and
    // copy coroutines below finish without doing anything.
    if (m_dependencies.resultPanel) {
        // The callback is handed to another object, so it checks that the presenter still exists
        // before it emits.
        QPointer<DictationPresenter> self(this);
        m_writeBack = std::make_unique<TextResultWriteBack>(
            *m_dependencies.resultPanel,
            TextResultWriteBack::Presentation{m_results, m_dependencies.capsule, m_dependencies.localized, [self] {
                                                 if (self)
                                                     Q_EMIT self->presentationEnded();
                                             }});
    }

    const DictationController *controller = &m_dependencies.controller;
    // A pointer to the capsule is enough for the lambdas that just pass a signal on.
    RecordingCapsule *capsule = &m_dependencies.capsule;
    connect(controller, &DictationController::captureStarting, this, &DictationPresenter::prepareForCapture);
    connect(controller, &DictationController::recordingConfigured, this,
            [capsule](std::optional<RecordingMicrophoneIndicatorState> indicator, bool showsIndicator) {
                capsule->prepareRecording(std::move(indicator), showsIndicator);
            });
    connect(controller, &DictationController::microphoneRouteOpened, this,
            [capsule](const QString &deviceName, AudioInputRouteSource source) {
                capsule->resolveMicrophoneIndicator(deviceName, source);
            });
    connect(controller, &DictationController::microphoneIndicatorCleared, this,
            [capsule] { capsule->clearMicrophoneIndicator(); });
    connect(controller, &DictationController::recordingShown, this, &DictationPresenter::showRecording);
    connect(controller, &DictationController::levelChanged, this,
            [capsule](float level, MonotonicTime capturedAt) { capsule->setWaveformLevel(level, capturedAt); });
    connect(controller, &DictationController::hintRequested, this,
            [capsule](const QString &text, double seconds, bool persistent) {
                capsule->showHint(text, seconds, persistent);
            });
    // The badge depends on the capture as well as on the queue, so it is refreshed here and again
    // when the queue changes.
    connect(controller, &DictationController::captureActivityChanged, this, &DictationPresenter::updateQueueBadge);
    connect(controller, &DictationController::capsuleDismissed, this, [capsule] { capsule->hide(); });
    connect(controller, &DictationController::transcribingShown, this, &DictationPresenter::showTranscribing);
    connect(controller, &DictationController::textResultsMayBePresented, this,
            &DictationPresenter::presentNextTextResult);
    connect(controller, &DictationController::historyRecordingPresented, this,
            &DictationPresenter::presentHistoryRecording);

    const DictationQueue *queue = &m_dependencies.queue;
    connect(queue, &DictationQueue::changed, this, &DictationPresenter::updateQueueBadge);
    connect(queue, &DictationQueue::sessionTaken, this, &DictationPresenter::takeSession);
    // The run is wired up on its start, before which none of its reports would be heard.
    connect(queue, &DictationQueue::runStarted, this, [this](DictationRun *run) { presentRun(*run); });
    connect(queue, &DictationQueue::processingFinished, this, &DictationPresenter::endProcessing);
    connect(queue, &DictationQueue::cancelled, this, &DictationPresenter::dropEverything);
}

DictationPresenter::~DictationPresenter() = default;

// ---- The capture --------------------------------------------------------------------------

void DictationPresenter::prepareForCapture()
{
    m_dependencies.liveTyping.closeRecoveryPreview();
    // A reply holding the panel stays: only its own close or write-back gives the target back.
    if (m_results.active && !m_results.replyAssistantOwnsTarget) {
        // The panel gives way to the new recording; its result, with the user's edits so far,
        // waits for the user to reopen it from the capsule.
        m_results.requiresUserOpen = true;
        // The edits belong to the active result just when the panel was filled from it; during a
        // prepared replacement the panel may not show it yet. They must be read before the panel
        // is dismissed below.
        if (m_dependencies.resultPanel && m_panelTextResultID == m_results.active->id)
            m_results.active->text = m_dependencies.resultPanel->panel.editableText();
        m_panelTextResultID.reset();
        m_dependencies.dismissResultPanel();
    }
}

void DictationPresenter::showRecording(bool whisper)
{
    // Recording takes the capsule over. Forgetting the visible take lets showTranscribing show the
    // same take again after the recording; otherwise it would return early.
    m_visibleTranscribingSessionID.reset();
    m_dependencies.capsule.showRecording(whisper);
}

void DictationPresenter::updateQueueBadge()
{
    // A negative count becomes 0. With two takes ahead the badge is 2 during a capture and goes
    // back to 0 once the capture ends.
    const int ahead = std::max(m_dependencies.queue.state().queueCount(), 0);
    m_dependencies.capsule.setQueueCount(m_dependencies.controller.isCaptureInProgress() ? ahead : 0);
}

// ---- The take in front --------------------------------------------------------------------

bool DictationPresenter::isActive(const QUuid &sessionID) const
{
    // False as well when no take is in front, so callers that pass this check may use
    // m_activeSession.
    return m_activeSession && m_activeSession->id == sessionID;
}

void DictationPresenter::takeSession()
{
    m_activeSession = m_dependencies.queue.activeSession();
    // Reset before the capsule is shown, because showTranscribing reads the flag and would
    // otherwise give the new take the streaming state of the one before.
    m_activeProcessingHasStreamingStarted = false;
    showTranscribingIfDue();
}

// A running capture and the hint about an interrupted one take precedence on the capsule. A
// reserved processing slot is enough to show the transcribing look, even while the queue names no
// active session yet.
void DictationPresenter::showTranscribingIfDue()
{
    const DictationController &controller = m_dependencies.controller;
    const RecordingQueueState &queue = m_dependencies.queue.state();
    if (!controller.isCaptureInProgress() && !controller.isShowingCaptureInterruptionHint()
        && (queue.hasReservedProcessingSlot || queue.activeProcessingSessionID))
        showTranscribing();
}

void DictationPresenter::showTranscribing()
{
    const std::optional<QueuedRecordingSession> &session = m_activeSession;
    // Several paths lead here for the same take. Returning on the second call keeps its progress
    // and wait text from starting over.
    if (!session || m_visibleTranscribingSessionID == session->id)
        return;
    // Set before refreshWaitMessage, which leaves a take alone unless its ID is the visible one.
    m_visibleTranscribingSessionID = session->id;
    QPointer<DictationPresenter> self(this);
    auto cancel = [self] {
        // Cancelling may hide the very capsule that is calling, so the signal waits for the next
        // turn of the event loop, after the capsule's callback has returned.
        QTimer::singleShot(0, self, [self] {
            if (self)
                Q_EMIT self->cancelRequested();
        });
    };
    if (session->liveDelivery) {
        // Most of the text is already in the field: the capsule only shows the rest finishing.
        const int presentation = m_dependencies.capsule.showLiveFinishing(std::move(cancel));
        // The capsule's number is kept with the take's ID, so endProcessing can end exactly this
        // look even if another take has moved to the front.
        m_liveFinishingPresentation = LiveFinishingPresentation{session->id, presentation};
        refreshWaitMessage();
        return;
    }
    m_dependencies.capsule.showTranscribing(session->duration, std::move(cancel));
    // Follows the call that shows the look, since a new look starts without a wait text.
    refreshWaitMessage();
    // An accelerated take goes straight to in-place streaming. For others the flag makes up for a
    // streaming start that was reported while the capsule was showing something else, such as a
    // recording.
    if (session->accelerationID)
        m_dependencies.capsule.switchProgressToStreaming();
    else if (m_activeProcessingHasStreamingStarted)
        m_dependencies.capsule.beginStreamingProgress();
}

// The session ID is captured by value and travels with the reports on waiting, streaming and the
// end, so each handler can tell whether the run is still the one in front. Live delivery and
// recognized text go directly to live typing.
void DictationPresenter::presentRun(DictationRun &run)
{
    const QUuid sessionID = run.sessionID();
    LiveTyping *liveTyping = &m_dependencies.liveTyping;
    connect(&run, &DictationRun::waitBegan, this,
            [this, sessionID](bool waitsOnLanguageModel) { beginProcessingWait(sessionID, waitsOnLanguageModel); });
    connect(&run, &DictationRun::stageReached, this,
            [this, sessionID](QualityWaitStage stage) { updateWaitStage(stage, sessionID); });
    connect(&run, &DictationRun::streamingStarted, this, [this, sessionID] { markStreamingStarted(sessionID); });
    connect(&run, &DictationRun::liveDeliveryStarted, liveTyping, &LiveTyping::startDelivery);
    connect(&run, &DictationRun::transcriptRecognized, liveTyping, &LiveTyping::replaceRecoveryPreviewText);
    connect(&run, &DictationRun::concluded, this, &DictationPresenter::presentOutcome);
    connect(&run, &DictationRun::finished, this, [this, sessionID] { endProcessing(sessionID); });
}

void DictationPresenter::presentOutcome(const DictationRunOutcome &outcome)
{
    switch (outcome.kind) {
    case DictationRunOutcome::Kind::delivered:
        showCompletedResult(outcome.result);
        return;
    case DictationRunOutcome::Kind::reviewResult:
        appendTextResult(outcome.result);
        // Shows the result at once if the dictation is idle; otherwise it stays in the pending
        // list until a later call.
        presentNextTextResult();
        return;
    case DictationRunOutcome::Kind::quietResult:
        // Not presented now. It waits until the user opens a completed result, which brings the
        // quiet ones along.
        appendQuietTextResult(outcome.result);
        return;
    case DictationRunOutcome::Kind::failedWithRetry:
        break;
    }
    // Without a retry to offer, the failure is not put on the capsule here.
    if (!outcome.retry)
        return;
    QPointer<DictationPresenter> self(this);
    // The retry is copied into the callback, because the user may tap long after the outcome
    // passed to this slot is gone.
    m_dependencies.capsule.showFailed(outcome.failureMessage, [self, retry = *outcome.retry] {
        if (self)
            Q_EMIT self->retryRequested(retry);
    });
}

void DictationPresenter::markStreamingStarted(const QUuid &sessionID)
{
    if (isActive(sessionID))
        m_activeProcessingHasStreamingStarted = true;
}

// Reached from the run's end and from the queue's, possibly twice for one take. The second call
// does no harm: the saved presentation is already taken and the take is no longer active.
void DictationPresenter::endProcessing(const QUuid &sessionID)
{
    // A late end of a take abandoned by a cancel leaves the rotation of the one after it.
    if (m_waitRotationSessionID == sessionID)
        m_waitRotationTimer->stop();
    // Taken out before the capsule is called, so the same presentation is not ended twice. This
    // happens ahead of the active check because the look may belong to a take that is no longer in
    // front.
    if (m_liveFinishingPresentation && m_liveFinishingPresentation->sessionID == sessionID)
        m_dependencies.capsule.endTranscribing(std::exchange(m_liveFinishingPresentation, std::nullopt)->presentation);
    if (!isActive(sessionID))
        return;
    m_activeSession.reset();
    m_activeProcessingHasStreamingStarted = false;
    endProcessingWait();
    m_visibleTranscribingSessionID.reset();
}

// Clears the presentation after a cancel. The waiting text results are not touched here, so they
// can still be presented later.
void DictationPresenter::dropEverything()
{
    m_panelTextResultID.reset();
    m_waitRotationTimer->stop();
    m_activeProcessingAIWait = false;
    // With no take in front, reports still arriving from the cancelled run fail the isActive
    // check.
    m_activeSession.reset();
    m_liveFinishingPresentation.reset();
    m_dependencies.capsule.hide();
    m_dependencies.dismissResultPanel();
    // Dismissing the panel ends a reply presentation too.
    endReplyPresentation();
}

void DictationPresenter::startLiveDelivery(const std::shared_ptr<LiveTranscriptionDeliveryState> &state)
{
    m_dependencies.liveTyping.startDelivery(state);
}

std::optional<QUuid> DictationPresenter::recoveryPreviewOwner() const
{
    return m_dependencies.liveTyping.recoveryPreviewOwner();
}

// ---- Waiting messages ---------------------------------------------------------------------

void DictationPresenter::beginProcessingWait(const QUuid &sessionID, bool waitsOnLanguageModel)
{
    if (!isActive(sessionID))
        return;
    m_activeProcessingAIWait = waitsOnLanguageModel;
    // Drawn once for a wait and then kept, so the refreshes within that wait choose their messages
    // from the same seed.
    m_activeProcessingWaitSeed = m_dependencies.drawWaitSeed();
    // A final stage left from an earlier wait would keep scheduleWaitRotation from arming the
    // timer.
    m_activeProcessingWaitTerminalStage.reset();
    // If the capsule already shows this take, this changes nothing, and the text arrives with the
    // next timer or stage report.
    showTranscribingIfDue();
    scheduleWaitRotation(sessionID);
}

void DictationPresenter::refreshWaitMessage()
{
    const std::optional<QueuedRecordingSession> &session = m_activeSession;
    if (!m_activeProcessingAIWait || m_dependencies.controller.isCaptureInProgress() || !session)
        return;
    // A take whose capsule is not on screen is left alone.
    if (m_visibleTranscribingSessionID != session->id)
        return;
    // A final stage replaces the rotating messages, so it is reported without a message key.
    if (m_activeProcessingWaitTerminalStage) {
        m_dependencies.capsule.updateQualityWait(session->id, m_activeProcessingWaitTerminalStage, std::nullopt);
        return;
    }
    // The message follows from the time since the take was released, not from how often this runs,
    // so extra refreshes do not advance it.
    const std::optional<QString> key = WaitMessageRotation::messageKey(
        session->releasedAtUptime, m_dependencies.capture.uptimeSeconds(), m_activeProcessingWaitSeed);
    // Without a key for this moment the capsule keeps what it shows.
    if (key)
        m_dependencies.capsule.updateQualityWait(session->id, std::nullopt, key);
}

void DictationPresenter::scheduleWaitRotation(const QUuid &sessionID)
{
    m_waitRotationTimer->stop();
    const std::optional<QueuedRecordingSession> &session = m_activeSession;
    // The check for the active take also guarantees that the session read below holds a value.
    if (!m_activeProcessingAIWait || m_activeProcessingWaitTerminalStage || !isActive(sessionID))
        return;
    // With a delay of 1.2341 seconds the product is 1234.1 and the timer gets 1235 ms. A product
    // of 2500.0000000000005, off by rounding alone, still gives 2500 ms and not 2501.
    const double delay =
        WaitMessageRotation::delayUntilNextChange(session->releasedAtUptime, m_dependencies.capture.uptimeSeconds());
    // Rounded up to whole milliseconds, so the timer fires at the change, not just before it;
    // the allowance absorbs the rounding error of the seconds.
    const auto delayMs = std::chrono::milliseconds(qint64(std::ceil(delay * 1000.0 - 1e-6)));
    // Read by the timer's handler to see whether the take is still in front, and by endProcessing
    // to stop just its own rotation.
    m_waitRotationSessionID = sessionID;
    m_waitRotationTimer->start(delayMs);
}

void DictationPresenter::updateWaitStage(QualityWaitStage stage, const QUuid &sessionID)
{
    if (!m_activeProcessingAIWait || !isActive(sessionID))
        return;
    // Processing and inserting end the rotation for the rest of the wait, and the later of the two
    // replaces the earlier. Other stages leave the rotation running and merely refresh the
    // message.
    if (stage == QualityWaitStage::processing || stage == QualityWaitStage::inserting) {
        m_activeProcessingWaitTerminalStage = stage;
        m_waitRotationTimer->stop();
    }
    refreshWaitMessage();
}

void DictationPresenter::endProcessingWait()
{
    m_waitRotationTimer->stop();
    m_activeProcessingAIWait = false;
    // Cleared so the next take does not start with this one's final stage.
    m_activeProcessingWaitTerminalStage.reset();
}

// ---- Text results -------------------------------------------------------------------------

void DictationPresenter::beginReplyPresentation(ActiveReplyContext context)
{
    m_results.activeReplyContext = std::move(context);
    // From here on presentNextTextResult shows nothing, and a new capture leaves the panel to the
    // reply, until endReplyPresentation clears the flag.
    m_results.replyAssistantOwnsTarget = true;
}

void DictationPresenter::endReplyPresentation()
{
    m_results.activeReplyContext.reset();
    m_results.replyAssistantOwnsTarget = false;
    m_results.replyFallbackPermissionDenied = false;
    // Emitted last, so a slot that asks for the next text result no longer finds the reply holding
    // the panel.
    Q_EMIT replyPresentationEnded();
}

void DictationPresenter::appendTextResult(RecordingTextResult result)
{
    m_results.pending.append(std::move(result));
}

void DictationPresenter::appendQuietTextResult(RecordingTextResult result)
{
    m_results.quiet.append(std::move(result));
}

void DictationPresenter::showCompletedResult(const RecordingTextResult &result)
{
    // A text that may or may not have reached its target also joins the quiet results, so it can
    // still turn up when a later completed result is opened.
    if (result.uncertain)
        appendQuietTextResult(result);
    QPointer<DictationPresenter> self(this);
    // The result is copied into the callback, because the capsule may be tapped after the caller's
    // reference has ended.
    m_dependencies.capsule.showCompleted(std::nullopt, [self, result] {
        if (self)
            self->openCompletedResult(result);
    });
}

void DictationPresenter::openCompletedResult(const RecordingTextResult &result)
{
    // The earlier texts that may already be in their targets come first, oldest first.
    for (RecordingTextResult &quiet : std::exchange(m_results.quiet.pending, {}))
        m_results.pending.append(std::move(quiet));
    // Added last: with quiet texts A and B and this result C, the pending list gains A, B and C in
    // that order.
    m_results.pending.append(result);
    // The tap already is the user's request to open. With the flag still set, the next call would
    // show the count on the capsule instead of the panel.
    m_results.requiresUserOpen = false;
    presentNextTextResult();
}

// The text and the result are taken by value, since a coroutine can outlive the caller's variables
// while it is suspended. The same holds for the two below, where the shared pointer also keeps the
// target alive.
QCoro::Task<> DictationPresenter::applyTextResult(QString text, RecordingTextResult result)
{
    if (m_writeBack)
        co_await m_writeBack->applyTextResult(std::move(text), std::move(result));
}

QCoro::Task<> DictationPresenter::applyReplyDraft(QString text)
{
    if (m_writeBack)
        co_await m_writeBack->applyReplyDraft(std::move(text));
}

QCoro::Task<> DictationPresenter::copyResultAndReturn(QString text, std::shared_ptr<TextInsertionTarget> target,
                                                      bool selectInsertedRange)
{
    if (m_writeBack)
        co_await m_writeBack->copyResultAndReturn(std::move(text), std::move(target), selectInsertedRange);
}

// Idle means that nothing is being recorded and the queue has nothing left to do; results do not
// interrupt either.
bool DictationPresenter::isIdleForResults() const
{
    return !m_dependencies.controller.isCaptureInProgress() && m_dependencies.queue.state().isIdle();
}

// May be called at any time and as often as needed. Each early return leaves the results where
// they are, so a later call, for instance after a capture or a close, takes up from there.
void DictationPresenter::presentNextTextResult()
{
    if (!isIdleForResults())
        return;
    // The panel is taken: a reply is using it, or a result is being written back at this moment.
    if (m_results.replyAssistantOwnsTarget || m_results.isApplying)
        return;
    // Done before a result is picked, so the next one reaches the panel without a target that can
    // no longer be written to.
    releaseUnreachableTargets();
    // The active result counts too: two pending ones and one put aside by a recording make 3.
    const int count = int(m_results.pending.pending.size()) + (m_results.active ? 1 : 0);
    if (count < 1 || m_dependencies.controller.isShowingCaptureInterruptionHint())
        return;
    // Without a result panel the capsule counts every waiting result, as it does while the user
    // is to open them.
    if (m_results.requiresUserOpen || !m_dependencies.resultPanel) {
        // A hint, completed or failed capsule keeps its time; its end asks again.
        if (m_dependencies.capsule.hasTransientFeedback())
            return;
        // The count stays up until the user taps, so the callback checks that the presenter still
        // exists.
        QPointer<DictationPresenter> self(this);
        m_dependencies.capsule.showPendingResults(count, [self] {
            if (self)
                self->openPendingResults();
        });
        Q_EMIT pendingResultsShown();
        return;
    }
    // A result put aside by a recording is still active and is shown again before a new one is
    // taken from the front of the list. It leaves this slot when it is closed.
    if (!m_results.active) {
        if (m_results.pending.pending.empty())
            return;
        m_results.active = m_results.pending.pending.front();
        m_results.pending.pending.erase(m_results.pending.pending.begin());
    }
    // A copy, so the steps below keep their result even if the active one is reset while they run.
    const RecordingTextResult active = *m_results.active;
    if (active.replacesInsertion) {
        // The preparation is asynchronous, and this method may be called again before it ends.
        // Without the check the same selection would be prepared twice.
        if (m_preparingTextResultID == active.id)
            return;
        m_preparingTextResultID = active.id;
        // Not awaited: the coroutine goes on by itself and shows the panel when the selection is
        // settled.
        prepareReplacement(active);
        return;
    }
    showResultPanel(active, false);
}

QCoro::Task<> DictationPresenter::prepareReplacement(RecordingTextResult result)
{
    QPointer<DictationPresenter> self(this);
    QCoro::Task<bool> preparing = m_dependencies.resultPanel->delivery.prepareReplacementSelection(result.target);
    const bool isReady = co_await std::move(preparing);
    // The presenter may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self)
        co_return;
    // A recording, the queue or another panel action may have moved on meanwhile.
    if (m_results.active && m_results.active->id == result.id && isIdleForResults())
        showResultPanel(result, isReady);
    // Cleared whether or not the panel was shown, so a result that missed its moment can be
    // prepared again. If another result's preparation has begun meanwhile, its mark stays.
    if (m_preparingTextResultID == result.id)
        m_preparingTextResultID.reset();
}

// The preview and the capsule give way before the panel appears. The panel is then filled in one
// go, and its ID and the signal follow when it is complete.
void DictationPresenter::showResultPanel(const RecordingTextResult &result, bool selectionReady)
{
    TextResultPanel &panel = m_dependencies.resultPanel->panel;
    m_dependencies.liveTyping.closeRecoveryPreview();
    m_dependencies.capsule.hide();

    // Showing fills the panel afresh, so its fields follow.
    QPointer<DictationPresenter> self(this);
    // With a selection ready in the target the panel is shown without activating it; otherwise it
    // is activated. The callbacks carry their own copy of the result, which closeTextResult and
    // copyTextResult compare with the active one.
    panel.showResult(result.text, !selectionReady,
                     {.close = [self, result] {
                          if (self)
                              self->closeTextResult(result);
                      },
                      .copy = [self, result](const QString &text) {
                          if (self)
                              self->copyTextResult(text, result);
                      },
                      .apply = [self, result](const QString &text) {
                          if (self)
                              self->applyTextResult(text, result);
                      }});
    std::optional<QString> message;
    // A ready selection comes first, then doubt about whether the text arrived, then a target that
    // could not be written to. A replacement whose selection is not ready and whose result is not
    // uncertain gets no message.
    if (selectionReady)
        message = m_dependencies.localized(QStringLiteral("insertion.selection_ready"));
    else if (result.uncertain)
        message = m_dependencies.localized(QStringLiteral("insertion.uncertain"));
    else if (!result.replacesInsertion && result.target)
        message = m_dependencies.localized(QStringLiteral("insertion.unavailable"));
    // Without a target nothing tried to write the text (a history row, a take without a field):
    // the panel claims no failed write.
    panel.setDeliveryMessage(message);
    panel.setReplacementSelectionReady(selectionReady);
    // A replacement may be written back just when its selection is ready, and is otherwise offered
    // for copying. Other results leave the choice to the delivery service.
    if (result.replacesInsertion)
        panel.setResultAction(selectionReady ? TextResultAction::writeback : TextResultAction::copyOnly);
    else
        panel.setResultAction(m_dependencies.resultPanel->delivery.writebackAvailability(result.target, false,
                                                                                         std::nullopt, !result.uncertain));
    panel.setTargetAppName(result.target ? result.target->sourceContext.appName : std::nullopt);
    panel.setTargetAppIcon(result.target ? result.target->appIcon : std::nullopt);
    // Marks whose text the panel holds, so that prepareForCapture reads the user's edits into the
    // right result.
    m_panelTextResultID = result.id;

    Q_EMIT textResultShown(result.text);
}

void DictationPresenter::closeTextResult(const RecordingTextResult &result)
{
    // A callback from a panel filled for an earlier result has a different ID and is ignored.
    // While a write-back is running, the result must stay active, so closing is refused.
    if (!m_results.active || m_results.active->id != result.id || m_results.isApplying)
        return;
    m_results.active.reset();
    m_panelTextResultID.reset();
    // The user is dealing with the results now, so the following one opens in the panel without
    // another tap on the capsule.
    m_results.requiresUserOpen = false;
    // Sent before the next result is shown, and also when more are waiting.
    if (isIdleForResults())
        Q_EMIT textResultsClosed();
    presentNextTextResult();
}

void DictationPresenter::copyTextResult(const QString &text, const RecordingTextResult &result)
{
    if (!m_results.active || m_results.active->id != result.id)
        return;
    // Recorded while the result is still active, since closing it empties the active slot.
    if (m_writeBack)
        m_writeBack->recordEditedText(text);
    closeTextResult(result);
}

void DictationPresenter::presentHistoryRecording(const Recording &recording)
{
    // The result gets an ID of its own, so opening the same history row twice gives two separate
    // results. With no target there is nothing to write back to and the panel shows no message
    // about a failed insertion.
    appendTextResult({.id = QUuid::createUuid(),
                      .text = recording.preferredText(),
                      .target = nullptr,
                      .historyRecordingID = recording.id,
                      .replacesInsertion = false,
                      .uncertain = false});
    presentNextTextResult();
}

void DictationPresenter::openPendingResults()
{
    // Cleared first, because presentNextTextResult would otherwise put the count back on the
    // capsule instead of opening the panel.
    m_results.requiresUserOpen = false;
    if (m_dependencies.resultPanel) {
        presentNextTextResult();
        return;
    }
    // No panel opens the results: the tap puts the count away, and the texts keep waiting (and
    // stay in history) until the next presentation counts them again.
    m_dependencies.capsule.hide();
}

void DictationPresenter::releaseUnreachableTargets()
{
    // A target keeps the field's accessibility objects alive; once its application is gone or the
    // target is cancelled, the text can only be copied, so the result needs it no more.
    const auto isUnreachable = [this](const std::shared_ptr<TextInsertionTarget> &target) {
        // Without a write-back object nothing can tell whether the application still runs, so just
        // a cancelled target counts as unreachable.
        return target && (target->isCancelled() || (m_writeBack && !m_writeBack->isApplicationRunning(target)));
    };
    // Covers the pending and the quiet results, not the active one. The text stays in its list;
    // the result merely gives up its share of the target.
    for (RecordingTextResultQueue *queue : {&m_results.pending, &m_results.quiet}) {
        for (RecordingTextResult &result : queue->pending) {
            if (isUnreachable(result.target))
                result.target.reset();
        }
    }
}

} // namespace talvenor
