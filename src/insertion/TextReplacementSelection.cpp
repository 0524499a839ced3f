/*
 * Selects the inserted range in the target field and confirms by polling that the selection took
 * hold. prepareReplacementSelection holds the service's delivering flag around the private
 * coroutine, which recovers the lease, rebinds the focus, sets the selection and then polls.
 * Success is recorded in the target, and isReplacementSelectionCurrent later checks that record
 * against the live field.
 */
#include "insertion/TextReplacementSelection.h"

#include "insertion/TextContinuityLeases.h"
#include "insertion/TextInsertionBackend.h"
#include "insertion/TextInsertionService.h"
#include "insertion/TextLiveFocus.h"
#include "platform/TextInputInteractionClock.h"

#include <QPointer>

namespace talvenor {

TextReplacementSelection::TextReplacementSelection(TextInsertionService &service, TextContinuityLeases &leases,
                                                   TextLiveFocus &liveFocus, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_leases(leases)
    , m_liveFocus(liveFocus)
{
}

QCoro::Task<bool> TextReplacementSelection::prepareReplacementSelection(std::shared_ptr<TextInsertionTarget> target)
{
    // The delivering flag keeps this from overlapping another delivery, and is set before the
    // first suspension.
    if (!target || m_service.isDelivering())
        co_return false;
    m_service.setDelivering(true);
    // Cleared first, so a failed attempt does not leave an earlier success standing.
    target->replacementSelectionPrepared = false;
    QPointer<TextReplacementSelection> self(this);
    const bool isPrepared = co_await prepare(target);
    // The object may be gone after the wait, and m_service is then out of reach.
    if (self)
        m_service.setDelivering(false);
    co_return isPrepared;
}

bool TextReplacementSelection::isFocusedFieldIntact(const TextInsertionTarget &target)
{
    const std::optional<TextFocusObservation> observation = m_service.backend().currentObservation();
    return observation && observation->processIdentifier == target.processIdentifier && target.window
        && sameElement(observation->window, target.window) && sameElement(observation->element, target.element)
        && target.baseline && m_service.fieldShows(target.element, *target.baseline);
}

QCoro::Task<bool> TextReplacementSelection::prepare(std::shared_ptr<TextInsertionTarget> target)
{
    if (target->continuityLease && !m_leases.recoverLease(*target))
        co_return false;
    // Rebinding can replace the target's element, so the writability, focus and text checks below
    // must follow it.
    if (target->liveInteractionGeneration && m_liveFocus.rebindLiveFocus(*target).stop)
        co_return false;
    if (!m_service.isTargetWritable(*target) || !m_service.isFocusOnTarget(*target) || !target->baseline
        || !m_service.fieldShows(target->element, *target->baseline) || !target->insertedRange
        || target->insertedRange->length < 1)
        co_return false;
    TextInsertionBackend &backend = m_service.backend();
    // Taken before the selection is set, so an interaction from here on makes the polls give up.
    const std::int64_t generation = m_service.interactionClock().value();
    const TextRange inserted = *target->insertedRange;
    if (!backend.setSelectedRange(target->element, inserted))
        co_return false;

    QPointer<TextReplacementSelection> self(this);
    // Four looks, after waits of 0, 25, 50 and 75 ms, give the field about 150 ms to show the
    // selection.
    for (const std::chrono::milliseconds delay : kPolls) {
        if (delay.count() > 0) {
            co_await m_service.wait(delay);
            if (!self)
                co_return false;
        }
        // The user or the application may have changed anything during the wait. A failure here
        // ends the attempt; just a selection that does not show yet is polled again.
        if (target->isCancelled() || !target->isClean() || !target->element || !target->window
            || !backend.isElementValid(target->element, target->window, target->processIdentifier)
            || m_service.interactionClock().value() != generation || !isFocusedFieldIntact(*target))
            co_return false;
        if (m_service.isSelectionAt(target->element, inserted)) {
            target->replacementSelectionPrepared = true;
            target->writebackUnavailable = false;
            co_return true;
        }
    }
    co_return false;
}

bool TextReplacementSelection::isReplacementSelectionCurrent(const std::shared_ptr<TextInsertionTarget> &target)
{
    // The recorded success is not enough by itself: the selection can have moved since, so
    // application, focus, text and selection are read again.
    if (!target || !target->replacementSelectionPrepared || !m_service.isTargetWritable(*target)
        || !m_service.runningApplication(target->applicationIdentity))
        return false;
    const std::optional<RunningApplication> frontmost = m_service.backend().frontmostApplication();
    return frontmost && frontmost->processId == target->applicationIdentity.pid && isFocusedFieldIntact(*target)
        && target->insertedRange && m_service.isSelectionAt(target->element, *target->insertedRange);
}

} // namespace talvenor
