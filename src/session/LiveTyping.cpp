#include "session/LiveTyping.h"

#include "insertion/TextInsertionTarget.h"
#include "platform/Clock.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/RecoveryPreviewPanel.h"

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
    if (!m_dependencies.recoveryPreview || !state->target)
        return;
    if (state->previewDismissed || state->target->isCancelled() || !m_dependencies.mayShowPreview(*state))
        return;
    if (m_recoveryPreviewOwner) {
        followRecognizedText(*state);
        return;
    }
    m_recoveryPreviewOwner = state->target->id;
    QPointer<LiveTyping> self(this);
    std::weak_ptr<LiveTranscriptionDeliveryState> weak = state;
    m_dependencies.recoveryPreview->showRecovering(state->recognizedText, [self, weak] {
        auto locked = weak.lock();
        if (self && locked)
            self->dismissRecoveryPreview(locked);
    });
}

void LiveTyping::hideRecoveryPreview(const LiveTranscriptionDeliveryState &state)
{
    if (state.target && m_recoveryPreviewOwner == state.target->id)
        closeRecoveryPreview();
}

void LiveTyping::closeRecoveryPreview()
{
    if (std::exchange(m_recoveryPreviewOwner, std::nullopt) && m_dependencies.recoveryPreview)
        m_dependencies.recoveryPreview->hideAtOnce();
}

void LiveTyping::dismissRecoveryPreview(const std::shared_ptr<LiveTranscriptionDeliveryState> &state)
{
    state->previewDismissed = true;
    state->stopAndBlock();
    m_recoveryPreviewOwner.reset();
}

void LiveTyping::followRecognizedText(const LiveTranscriptionDeliveryState &state)
{
    if (state.target)
        replaceRecoveryPreviewText(state.target->id, state.recognizedText);
}

void LiveTyping::replaceRecoveryPreviewText(const QUuid &targetID, const QString &text)
{
    if (m_dependencies.recoveryPreview && m_recoveryPreviewOwner == targetID)
        m_dependencies.recoveryPreview->setEditableText(text);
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
    if (target)
        target->cancel();
}

} // namespace talvenor
