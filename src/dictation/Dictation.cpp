/*
 * Builds the parts of a dictation and connects them: live typing, queue, controller, presenter
 * and, where its services are given, the reply assistant. Each part is made after those it refers
 * to, so the order of construction matters. Requests that go the other way, from the presenter
 * back to the controller or the queue, travel as signals connected at the end. The remaining
 * methods answer questions about the dictation from the state of these parts.
 */
#include "dictation/Dictation.h"

#include "dictation/DictationController.h"
#include "dictation/DictationPresenter.h"
#include "dictation/DictationQueue.h"
#include "session/LiveTyping.h"
#include "session/RecordingCapsule.h"

namespace talvenor {

Dictation::Dictation(Dependencies d)
    : m_settings(d.settings)
{
    // The callback reads m_controller and m_presenter, which do not exist yet, so it must not be
    // called before this constructor is done.
    m_liveTyping = std::make_unique<LiveTyping>(LiveTyping::Dependencies{
        .clock = d.clock,
        .inserter = d.liveInserter,
        .recoveryPreview = d.recoveryPreview,
        .mayShowPreview = [this](const LiveTranscriptionDeliveryState &state) { return mayShowRecoveryPreview(state); }});
    // The queue gets this object half built: isCaptureInProgress() needs m_controller, so the
    // queue may ask for it only later.
    m_queue = std::make_unique<DictationQueue>(DictationQueue::Dependencies{
        .processor = d.processor, .status = *this, .results = m_results, .preparation = d.preparation, .log = d.log});
    // What is moved out of `d` here is not read again below; `localized` and `log` are passed on
    // unmoved because later parts take them too.
    m_controller = std::make_unique<DictationController>(DictationController::Dependencies{
        .capture = d.capture,
        .clock = d.clock,
        .queue = *m_queue,
        .liveTyping = *m_liveTyping,
        .results = m_results,
        .refreshRequiredPermissions = std::move(d.refreshRequiredPermissions),
        .refreshMicrophoneGranted = std::move(d.refreshMicrophoneGranted),
        .isWhisperModeEnabled = std::move(d.isWhisperModeEnabled),
        .captureTarget = std::move(d.captureTarget),
        .localized = d.localized,
        .log = d.log,
        .preparation = d.preparation,
        .waveformSampleSink = [&capsule = d.capsule] { return capsule.waveformSampleSink(); }});
    m_presenter = std::make_unique<DictationPresenter>(DictationPresenter::Dependencies{
        .capsule = d.capsule,
        .clock = d.clock,
        .controller = *m_controller,
        .queue = *m_queue,
        .liveTyping = *m_liveTyping,
        .results = m_results,
        .capture = d.capture,
        .dismissResultPanel = std::move(d.dismissResultPanel),
        .resultPanel = d.resultPanel,
        .localized = d.localized,
        .drawWaitSeed = std::move(d.drawWaitSeed)});
    // The assistant needs both the panel and its services; without either, m_replyAssistant stays
    // null and the dictation works without it.
    if (d.resultPanel && d.reply) {
        m_replyAssistant = std::make_unique<ReplyAssistant>(ReplyAssistant::Dependencies{
            .services = std::move(*d.reply),
            .results = m_results,
            .presenter = *m_presenter,
            .capsule = d.capsule,
            .panel = d.resultPanel->panel,
            .delivery = d.resultPanel->delivery,
            .history = d.resultPanel->history,
            .log = d.log});
        QObject::connect(m_replyAssistant.get(), &ReplyAssistant::presentationEnded, m_controller.get(),
                         &DictationController::resumeAfterPresentation);
    }

    // What the user asks of the capsule and the result panel.
    DictationController *controller = m_controller.get();
    DictationPresenter *presenter = m_presenter.get();
    QObject::connect(presenter, &DictationPresenter::retryRequested, controller,
                     &DictationController::retryQueuedRecording);
    QObject::connect(presenter, &DictationPresenter::cancelRequested, controller,
                     &DictationController::cancelTranscriptionQueue);
    QObject::connect(presenter, &DictationPresenter::pendingResultsShown, controller,
                     &DictationController::settleOnWaitingResults);
    QObject::connect(presenter, &DictationPresenter::presentationEnded, controller,
                     &DictationController::resumeAfterPresentation);
    QObject::connect(presenter, &DictationPresenter::textResultShown, controller, &DictationController::showTextResult);
    QObject::connect(presenter, &DictationPresenter::textResultsClosed, controller,
                     &DictationController::settleAfterTextResults);
    // Goes straight to the queue, unlike the presenter's other signals, which the controller
    // handles.
    QObject::connect(presenter, &DictationPresenter::replyPresentationEnded, m_queue.get(),
                     &DictationQueue::runIfWaiting);
}

// Defined here because deleting the parts needs their complete types, which the includes above
// bring in.
Dictation::~Dictation() = default;

bool Dictation::isCaptureInProgress() const
{
    return m_controller->isCaptureInProgress();
}

bool Dictation::isShowingCaptureInterruptionHint() const
{
    return m_controller->isShowingCaptureInterruptionHint();
}

bool Dictation::hasPendingTakes() const
{
    return !m_queue->state().pendingSessions.empty();
}

// Compares delivery states by address, so only the very object held by the capture or by the take
// in front passes, not an equal copy. While the reply assistant owns the target, no state passes.
bool Dictation::mayShowRecoveryPreview(const LiveTranscriptionDeliveryState &state) const
{
    if (m_results.replyAssistantOwnsTarget)
        return false;
    const bool ownsCapture = &state == m_controller->captureLiveDelivery().get();
    const std::optional<QueuedRecordingSession> &inFront = m_presenter->activeProcessingSession();
    // A running capture goes before processing: while take B records and take A is still in front,
    // A's state is refused. Once the capture is over, A's passes if A is still in front.
    const bool ownsProcessing =
        !m_controller->isCaptureInProgress() && inFront && inFront->liveDelivery.get() == &state;
    return ownsCapture || ownsProcessing;
}

} // namespace talvenor
