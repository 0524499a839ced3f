#include "insertion/TextTargetReturn.h"

#include "insertion/TextInsertionBackend.h"
#include "insertion/TextInsertionService.h"

#include <QPointer>

namespace talvenor {

TextTargetReturn::TextTargetReturn(TextInsertionService &service, QObject *parent)
    : QObject(parent)
    , m_service(service)
{
}

bool TextTargetReturn::activate(const TextInsertionTarget &target)
{
    TextInsertionBackend &backend = m_service.backend();
    if (!backend.isElementValid(target.element, target.window, target.processIdentifier)
        || !backend.runningApplication(target.processIdentifier) || !backend.activateApplication(target.processIdentifier))
        return false;
    backend.raiseWindowAndFocus(target.window, target.element);
    return true;
}

QCoro::Task<bool> TextTargetReturn::returnToTarget(std::shared_ptr<TextInsertionTarget> target, QString expectedText)
{
    if (!target->element || !target->window || !m_service.isTargetWritable(*target)
        || !m_service.fieldShows(target->element, expectedText))
        co_return false;
    QPointer<TextTargetReturn> self(this);
    TextInsertionBackend &backend = m_service.backend();
    const MonotonicTime deadline = m_service.clock().monotonicNow() + kReturnTimeout;
    const bool isActivating = !m_service.isFocusOnTarget(*target);
    if (isActivating && !activate(*target)) {
        m_service.log(*target, QStringLiteral("return=failed reason=activation_rejected"));
        co_return false;
    }
    // After an activation the first poll waits too: the window manager's news of it (which
    // moves the focus generation and counts as an interaction) arrives through the event loop
    // and must be in before the focus is taken as settled.
    bool isWaitDue = isActivating;
    while (true) {
        if (isWaitDue) {
            co_await m_service.wait(kReturnPoll);
            if (!self)
                co_return false;
        }
        isWaitDue = true;
        if (m_service.clock().monotonicNow() >= deadline) {
            m_service.log(*target, QStringLiteral("return=failed reason=timeout"));
            co_return false;
        }
        if (target->isCancelled() || !target->isClean() || !target->element
            || !backend.isElementValid(target->element, target->window, target->processIdentifier)
            || !m_service.fieldShows(target->element, expectedText)) {
            m_service.log(*target, QStringLiteral("return=failed reason=target_or_content_changed"));
            co_return false;
        }
        const std::optional<TextFocusObservation> observation = backend.currentObservation();
        if (observation && observation->processIdentifier == target->processIdentifier
            && sameElement(observation->window, target->window) && sameElement(observation->element, target->element)
            && m_service.clock().monotonicNow() < deadline) {
            // The focus was confirmed on the target just now: the writes that follow compare
            // against this focus, not the one the capture saw before the user went elsewhere.
            target->captureFocusGeneration = observation->focusGeneration;
            m_service.log(*target, QStringLiteral("return=verified"));
            co_return true;
        }
    }
}

} // namespace talvenor
