/*
 * Connects the typing loop of a live state to a recovery preview shown elsewhere. startDelivery
 * hands the loop two callbacks: a failed write opens or updates the preview, and reaching the end
 * of the text closes it. The id of the owning target decides whose calls may change or hide the
 * preview, while a weak pointer to the state lets a dismissal stop the typing behind it.
 */
#include "session/LiveTyping.h"

#include "insertion/TextInsertionTarget.h"
#include "platform/Clock.h"
#include "session/LiveTranscriptionDeliveryState.h"

#include <QPointer>

namespace talvenor {

LiveTyping::LiveTyping(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

void LiveTyping::startDelivery(const std::shared_ptr<LiveTranscriptionDeliveryState> &state)
{
    if (!m_dependencies.inserter)
        return;
    QPointer<LiveTyping> self(this);
    std::weak_ptr<LiveTranscriptionDeliveryState> weak = state;
    // Both captures are weak because the loop can outlast this object and the state. The deadline
    // is set once: a first failure at 5000 ms after the stop fixes it at 6000 ms, and later
    // failures do not move it.
    auto onRetry = [self, weak] {
        auto locked = weak.lock();
        if (!self || !locked)
            return;
        // While the user speaks a retryable write is retried without limit; after the stop only
        // for a while after the first failure.
        if (locked->captureFinished && !locked->recoveryDeadline)
            locked->recoveryDeadline =
                self->m_dependencies.clock.monotonicNow() + LiveTranscriptionDeliveryState::kRecoveryWindow;
        self->updateRecoveryPreview(locked);
    };
    auto onIdle = [self, weak] {
        auto locked = weak.lock();
        if (self && locked)
            self->hideRecoveryPreview(*locked);
    };
    state->startDelivery(*m_dependencies.inserter, m_dependencies.clock, std::move(onRetry), std::move(onIdle));
}

void LiveTyping::updateRecoveryPreview(const std::shared_ptr<LiveTranscriptionDeliveryState> &state)
{
    if (!state->target)
        return;
    if (state->previewDismissed || state->target->isCancelled() || !m_dependencies.mayShowPreview(*state))
        return;
    // An open preview is not handed over: if another target owns it, the id check further down
    // drops the text.
    if (m_recoveryPreviewOwner) {
        followRecognizedText(*state);
        return;
    }
    // The owner is set before the signal, so a slot that asks for it already gets the new one.
    m_recoveryPreviewOwner = state->target->id;
    m_recoveryPreviewState = state;
    Q_EMIT recoveryPreviewWanted(state->recognizedText);
}

void LiveTyping::hideRecoveryPreview(const LiveTranscriptionDeliveryState &state)
{
    if (state.target && m_recoveryPreviewOwner == state.target->id)
        closeRecoveryPreview();
}

void LiveTyping::closeRecoveryPreview()
{
    m_recoveryPreviewState.reset();
    // The exchange clears the owner before emitting, so a slot calling back in cannot end the
    // preview twice.
    if (std::exchange(m_recoveryPreviewOwner, std::nullopt))
        Q_EMIT recoveryPreviewEnded();
}

void LiveTyping::dismissRecoveryPreview()
{
    const std::shared_ptr<LiveTranscriptionDeliveryState> state = std::exchange(m_recoveryPreviewState, {}).lock();
    if (!m_recoveryPreviewOwner || !state)
        return;
    m_recoveryPreviewOwner.reset();
    // Keeps a write that is still in flight from reopening the preview when it fails.
    state->previewDismissed = true;
    state->stopAndBlock();
}

void LiveTyping::followRecognizedText(const LiveTranscriptionDeliveryState &state)
{
    if (state.target)
        replaceRecoveryPreviewText(state.target->id, state.recognizedText);
}

void LiveTyping::replaceRecoveryPreviewText(const QUuid &targetID, const QString &text)
{
    if (m_recoveryPreviewOwner == targetID)
        Q_EMIT recoveryPreviewTextChanged(text);
}

void LiveTyping::drop(const std::shared_ptr<LiveTranscriptionDeliveryState> &live,
                      const std::shared_ptr<TextInsertionTarget> &target)
{
    // A dropped take types nothing more and leaves no recovery preview behind.
    if (live) {
        live->recoveryTask->cancel();
        live->deliveryTask->cancel();
        hideRecoveryPreview(*live);
    }
    // Also runs without a live state, so a take that was not typed live still has its target
    // cancelled.
    if (target)
        target->cancel();
}

} // namespace talvenor
