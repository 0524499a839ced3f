/*
 * Builds the live typing, the queue, the controller and, when its services are given, the reply
 * assistant, then joins them to the capsule and result presenters by Qt signals. A capture runs in
 * the controller and its take goes through the queue; each run the queue starts reports to the
 * presenters and to live typing through presentRun, and what the user does on the presenters comes
 * back as signals to the controller, the queue or live typing. The parts and the presenters also
 * ask this object for its state, and it answers from the controller and the queue at the moment of
 * the call. Those answers dereference both parts, so they can be asked for only once the
 * constructor has made them.
 */
#include "dictation/assembly/Dictation.h"

#include "dictation/capture/DictationController.h"
#include "dictation/presentation/CapsulePresenter.h"
#include "dictation/presentation/ResultPresenter.h"
#include "dictation/processing/DictationQueue.h"
#include "dictation/take/DictationRun.h"
#include "session/LiveTyping.h"

namespace talvenor {

Dictation::Dictation(Dependencies d)
    : m_settings(d.settings)
    , m_capsule(d.capsule)
    , m_results(d.results)
{
    // Made first because the controller below takes a reference to it. The preview check is a
    // callback into this object that reads m_controller, still null here, so it must not be called
    // before construction is done.
    m_liveTyping = std::make_unique<LiveTyping>(LiveTyping::Dependencies{
        .clock = d.clock,
        .inserter = d.liveInserter,
        .mayShowPreview = [this](const LiveTranscriptionDeliveryState &state) { return mayShowRecoveryPreview(state); }});
    // The queue receives this object as its status while the constructor is still running. It may
    // keep the reference, but a query such as isCaptureInProgress would dereference the null
    // m_controller until the next statement has finished. The log is copied, not moved, because
    // the controller and the reply assistant need it too.
    m_queue = std::make_unique<DictationQueue>(DictationQueue::Dependencies{.processor = d.processor,
                                                                            .status = *this,
                                                                            .results = m_results.textResults(),
                                                                            .preparation = d.preparation,
                                                                            .log = d.log,
                                                                            .history = d.history});
    // Holds references to the queue and the live typing, so it is made after them; being declared
    // after them in the class, it is also destroyed before them. The callbacks that no later part
    // needs are moved in. The waveform sink is a function that returns the sample callback, which
    // is an empty function when the caller gave none.
    m_controller = std::make_unique<DictationController>(DictationController::Dependencies{
        .capture = d.capture,
        .clock = d.clock,
        .queue = *m_queue,
        .liveTyping = *m_liveTyping,
        .results = m_results.textResults(),
        .refreshRequiredPermissions = std::move(d.refreshRequiredPermissions),
        .refreshMicrophoneGranted = std::move(d.refreshMicrophoneGranted),
        .isWhisperModeEnabled = std::move(d.isWhisperModeEnabled),
        .captureTarget = std::move(d.captureTarget),
        .log = d.log,
        .preparation = d.preparation,
        .waveformSampleSink = [samples = d.waveformSamples] { return samples; }});
    // Both halves are needed: the panel to show a draft and the services to write it. If either is
    // missing, m_replyAssistant stays null and the reply wiring below is skipped.
    if (m_results.resultPanel() && d.reply) {
        const TextResultWriteBack::Dependencies &panel = *m_results.resultPanel();
        // Reuses the delivery and the history of the result panel's own write-back. The services
        // are moved out of d.reply, so nothing after this may read them.
        m_replyAssistant = std::make_unique<ReplyAssistant>(ReplyAssistant::Dependencies{.services = std::move(*d.reply),
                                                                                         .presenter = m_results,
                                                                                         .delivery = panel.delivery,
                                                                                         .history = panel.history,
                                                                                         .log = d.log});
    }
    // The presenters are given the status only now that the controller and the queue exist, since
    // its answers come from both.
    m_capsule.follow(this);
    m_results.follow(this);

    // What the capsule presenter makes of the capture's facts, and what a new capture does to the
    // result panel.
    DictationController *controller = m_controller.get();
    // The raw pointers serve as senders and receivers below. Qt drops a connection when either end
    // is destroyed, so those to the longer-lived presenters end with the controller, queue, live
    // typing or reply assistant that sends them.
    CapsulePresenter *capsule = &m_capsule;
    ResultPresenter *results = &m_results;
    LiveTyping *liveTyping = m_liveTyping.get();
    if (ReplyAssistant *reply = m_replyAssistant.get()) {
        // A reply takes the result panel from the capsule; the user's close ends it and the
        // dictation carries on, and however it stops being shown its pending draft goes.
        QObject::connect(reply, &ReplyAssistant::replyStarted, results, &ResultPresenter::presentReply);
        QObject::connect(reply, &ReplyAssistant::replyStarted, capsule, &CapsulePresenter::presentReplyStarted);
        QObject::connect(reply, &ReplyAssistant::draftRequested, results, &ResultPresenter::markReplyLoading);
        QObject::connect(reply, &ReplyAssistant::draftWritten, results, &ResultPresenter::presentReplyDraft);
        QObject::connect(reply, &ReplyAssistant::draftFailed, results, &ResultPresenter::showReplyFailure);
        QObject::connect(reply, &ReplyAssistant::draftSaved, results, &ResultPresenter::keepReplyRow);
        QObject::connect(results, &ResultPresenter::replyRetryRequested, reply, [reply] { reply->retry(); });
        QObject::connect(results, &ResultPresenter::replyPresentationEnded, reply, &ReplyAssistant::dropPendingDraft);
        // Direct slots run in the order they were connected, so the capsule shows the closed reply
        // before the controller resumes.
        QObject::connect(results, &ResultPresenter::replyClosed, capsule, &CapsulePresenter::presentReplyClosed);
        QObject::connect(results, &ResultPresenter::replyClosed, controller,
                         &DictationController::resumeAfterPresentation);
    }
    // Connected ahead of the result panel's slot, so the recovery preview is closed in live typing
    // before the panel gives way to the recording.
    QObject::connect(controller, &DictationController::captureStarting, liveTyping, &LiveTyping::closeRecoveryPreview);
    QObject::connect(controller, &DictationController::captureStarting, results, &ResultPresenter::giveWayToRecording);
    QObject::connect(controller, &DictationController::startRefused, capsule, &CapsulePresenter::presentStartRefused);
    QObject::connect(controller, &DictationController::captureStarted, capsule,
                     &CapsulePresenter::presentCaptureStarted);
    QObject::connect(controller, &DictationController::recordingBegan, capsule,
                     &CapsulePresenter::presentRecordingBegan);
    QObject::connect(controller, &DictationController::microphoneRouteOpened, capsule,
                     &CapsulePresenter::resolveMicrophoneIndicator);
    QObject::connect(controller, &DictationController::microphoneAbandoned, capsule,
                     &CapsulePresenter::clearMicrophoneIndicator);
    QObject::connect(controller, &DictationController::captureEnded, capsule, &CapsulePresenter::presentCaptureEnded);
    // The badge depends on two things, whether a capture runs and how many takes are queued, so
    // this is connected to the change signals of both the controller and the queue. With a count
    // of 2 it shows 2 during a capture and 0 once the capture is over; a count of -1 is raised to
    // 0.
    const auto updateQueueBadge = [this] {
        const int ahead = std::max(m_queue->state().queueCount(), 0);
        m_capsule.setQueueCount(m_controller->isCaptureInProgress() ? ahead : 0);
    };
    QObject::connect(controller, &DictationController::captureActivityChanged, capsule, updateQueueBadge);
    QObject::connect(controller, &DictationController::captureLeftNothing, capsule,
                     &CapsulePresenter::presentCaptureLeftNothing);
    QObject::connect(controller, &DictationController::processingCameToFront, capsule,
                     &CapsulePresenter::showTranscribing);
    QObject::connect(controller, &DictationController::textResultsMayBePresented, results,
                     &ResultPresenter::presentNextTextResult);
    QObject::connect(controller, &DictationController::historyRecordingPresented, results,
                     &ResultPresenter::presentHistoryRecording);

    // What the queue and each of its runs report.
    const DictationQueue *queue = m_queue.get();
    QObject::connect(queue, &DictationQueue::changed, capsule, updateQueueBadge);
    // The signal is used without a session, so the active one is read from the queue when the slot
    // runs; if there is none by then, the capsule is left as it is.
    QObject::connect(queue, &DictationQueue::sessionTaken, capsule, [this] {
        if (m_queue->activeSession())
            m_capsule.takeSession(*m_queue->activeSession());
    });
    // Signals of a run can be connected only once it exists, so each one is wired as it starts.
    QObject::connect(queue, &DictationQueue::runStarted, capsule, [this](DictationRun *run) { presentRun(*run); });
    QObject::connect(queue, &DictationQueue::processingFinished, capsule,
                     [capsule](const QUuid &sessionID) { capsule->endProcessing(sessionID); });
    QObject::connect(queue, &DictationQueue::cancelled, capsule, [capsule] { capsule->dropEverything(); });
    QObject::connect(queue, &DictationQueue::cancelled, results, &ResultPresenter::dropEverything);

    // What the user asks of the capsule and the result panel.
    QObject::connect(capsule, &CapsulePresenter::retryRequested, controller, &DictationController::retryQueuedRecording);
    QObject::connect(capsule, &CapsulePresenter::cancelRequested, controller,
                     &DictationController::cancelTranscriptionQueue);
    QObject::connect(capsule, &CapsulePresenter::completedOpened, results, &ResultPresenter::openCompleted);
    QObject::connect(capsule, &CapsulePresenter::pendingResultsOpened, results, &ResultPresenter::openPendingResults);
    // Closing goes two ways. A panel taken for something else calls closeRecoveryPreview, as a
    // starting capture does, while a preview closed on the presenter calls dismissRecoveryPreview.
    // In the other direction, live typing decides when the preview appears, changes and ends, and
    // the presenter shows it.
    QObject::connect(results, &ResultPresenter::panelTaken, liveTyping, &LiveTyping::closeRecoveryPreview);
    QObject::connect(results, &ResultPresenter::recoveryPreviewClosed, liveTyping, &LiveTyping::dismissRecoveryPreview);
    QObject::connect(liveTyping, &LiveTyping::recoveryPreviewWanted, results, &ResultPresenter::showRecoveryPreview);
    QObject::connect(liveTyping, &LiveTyping::recoveryPreviewTextChanged, results,
                     &ResultPresenter::replaceRecoveryPreviewText);
    QObject::connect(liveTyping, &LiveTyping::recoveryPreviewEnded, results, &ResultPresenter::hideRecoveryPreview);
    QObject::connect(capsule, &CapsulePresenter::pendingResultsShown, controller,
                     &DictationController::settleOnWaitingResults);
    QObject::connect(results, &ResultPresenter::presentationEnded, controller,
                     &DictationController::resumeAfterPresentation);
    QObject::connect(results, &ResultPresenter::textResultShown, controller, &DictationController::showTextResult);
    QObject::connect(results, &ResultPresenter::textResultsClosed, controller,
                     &DictationController::settleAfterTextResults);
    // Connected after the reply assistant's dropPendingDraft on the same signal, so a pending
    // draft is gone before the queue gets its chance to run. It stands outside the reply block and
    // is made with or without an assistant.
    QObject::connect(results, &ResultPresenter::replyPresentationEnded, m_queue.get(), &DictationQueue::runIfWaiting);
}

// The presenters are released in the body because the members are destroyed only after it; a
// status query arriving later would reach parts already gone.
Dictation::~Dictation()
{
    // The presenters outlive the dictation: from now on nothing is recorded or processed.
    m_capsule.follow(nullptr);
    m_results.follow(nullptr);
}

// Connects without checking for an earlier call, and the constructor already calls it for runs the
// queue starts. A second call for the same run would double its connections, so each report would
// be handled twice.
void Dictation::presentRun(DictationRun &run)
{
    m_capsule.presentRun(run);
    QObject::connect(&run, &DictationRun::liveDeliveryStarted, m_liveTyping.get(), &LiveTyping::startDelivery);
    QObject::connect(&run, &DictationRun::transcriptRecognized, m_liveTyping.get(),
                     &LiveTyping::replaceRecoveryPreviewText);
    QObject::connect(&run, &DictationRun::concluded, &m_results, &ResultPresenter::presentOutcome);
}

bool Dictation::isCaptureInProgress() const
{
    return m_controller->isCaptureInProgress();
}

bool Dictation::isShowingCaptureInterruptionHint() const
{
    return m_controller->isShowingCaptureInterruptionHint();
}

// Looks at the waiting list alone; the reserved slot and the active session are what
// isTranscribingDue reads.
bool Dictation::hasPendingTakes() const
{
    return !m_queue->state().pendingSessions.empty();
}

bool Dictation::isIdleForResults() const
{
    return !m_controller->isCaptureInProgress() && m_queue->state().isIdle();
}

bool Dictation::isTranscribingDue() const
{
    const RecordingQueueState &queue = m_queue->state();
    // A reserved slot counts even before an active session ID is set. With the slot reserved and
    // neither capture nor hint, the answer is true; a starting capture turns it to false although
    // the slot is still held.
    return !m_controller->isCaptureInProgress() && !m_controller->isShowingCaptureInterruptionHint()
        && (queue.hasReservedProcessingSlot || queue.activeProcessingSessionID);
}

bool Dictation::mayShowRecoveryPreview(const LiveTranscriptionDeliveryState &state) const
{
    if (m_results.replyAssistantOwnsTarget())
        return false;
    // Compares identity, not content: the state must be the very object the capture holds. With no
    // live delivery the pointer is null and matches nothing.
    const bool ownsCapture = &state == m_controller->captureLiveDelivery().get();
    const std::optional<QueuedRecordingSession> &inFront = m_capsule.activeProcessingSession();
    // A running capture takes the front from the take being processed. If take A is processed
    // while B is recorded, a failed write of B may show the preview and one of A may not; with no
    // capture running, A may, as long as the capsule holds it as its active session.
    const bool ownsProcessing =
        !m_controller->isCaptureInProgress() && inFront && inFront->liveDelivery.get() == &state;
    return ownsCapture || ownsProcessing;
}

} // namespace talvenor
