/*
 * Picks a route from fresh looks at the running applications, the focus and, when the focus cannot
 * be seen, the field itself. The first check that settles the matter ends the choice; a focus that
 * stays unobservable falls through to a comparison of the field with the target's last verified
 * write. The other methods serve the time around a write: they re-check the confirmed state, wait
 * for a selection to settle and put a selection back. Nothing is cached between calls, so an
 * answer describes only the moment it was taken.
 */
#include "insertion/TextDeliveryRouting.h"

#include "insertion/TextInsertionBackend.h"
#include "insertion/TextInsertionService.h"
#include "platform/TextInputInteractionClock.h"

#include <QPointer>

namespace talvenor {

TextDeliveryRouting::TextDeliveryRouting(TextInsertionService &service, QObject *parent)
    : QObject(parent)
    , m_service(service)
{
}

QCoro::Task<TextDeliveryRoute> TextDeliveryRouting::chooseDeliveryRoute(std::shared_ptr<TextInsertionTarget> target,
                                                                        QString expectedText,
                                                                        std::optional<TextRange> expectedRange,
                                                                        bool isReplacing, bool isLive)
{
    TextInsertionBackend &backend = m_service.backend();
    const TextApplicationIdentity &identity = target->applicationIdentity;
    // Being in front is judged before anything else about the target: one that is not in front, or
    // has quit, gets axBackground even without an element, so that route promises nothing about
    // the element.
    const std::optional<RunningApplication> frontmost = backend.frontmostApplication();
    if (!m_service.runningApplication(identity) || !frontmost || frontmost->processId != identity.pid)
        co_return TextDeliveryRoute::axBackground;
    if (!target->element)
        co_return TextDeliveryRoute::blockedFocusUnavailable;

    // The wait below suspends this coroutine, and the object may be destroyed meanwhile; self is
    // tested after it, before any member is touched again.
    QPointer<TextDeliveryRouting> self(this);
    bool isGenerationHeld = false;
    // The first look comes without a wait, so a visible focus is settled at once; three unclear
    // looks cost two gaps, 2 x 20 = 40 ms.
    for (int attempt = 1; attempt <= kRouteObservations; ++attempt) {
        if (attempt > 1) {
            co_await m_service.wait(kRouteObservationGap);
            if (!self)
                co_return TextDeliveryRoute::blockedFocusUnavailable;
        }
        if (target->isCancelled())
            co_return TextDeliveryRoute::blockedFocusUnavailable;
        const bool isLast = attempt == kRouteObservations;
        const std::optional<TextFocusObservation> observation = m_service.observeFocus(*target);
        // A missed look is retried. On the last attempt, one earlier look that found the focus
        // unmoved is enough to go on: unmoved, missed, missed reaches continuationRoute, while
        // three misses are blocked.
        if (!observation) {
            if (!isLast)
                continue;
            if (!isGenerationHeld)
                co_return TextDeliveryRoute::blockedFocusUnavailable;
            break;
        }
        // A different process or window is final and gets no retry. A target captured without a
        // window cannot be matched, so it ends here too.
        if (observation->processIdentifier != target->processIdentifier || !target->window
            || !sameElement(observation->window, target->window))
            co_return TextDeliveryRoute::blockedExplicitFocusChange;
        if (observation->element) {
            co_return sameElement(observation->element, target->element) ? TextDeliveryRoute::keyboardExactFocus
                                                                         : TextDeliveryRoute::blockedExplicitFocusChange;
        }
        if (observation->focusGeneration != target->captureFocusGeneration)
            co_return TextDeliveryRoute::blockedExplicitFocusChange;
        isGenerationHeld = true;
    }
    co_return continuationRoute(*target, expectedText, expectedRange, isReplacing, isLive);
}

TextDeliveryRoute TextDeliveryRouting::continuationRoute(const TextInsertionTarget &target, const QString &expectedText,
                                                         std::optional<TextRange> expectedRange, bool isReplacing,
                                                         bool isLive)
{
    // The focus could not be observed but did not visibly move: keys may still go there when
    // the field shows exactly what the last verified write left.
    const bool holds = (isLive || isReplacing) && target.writeState == TextWriteState::verified
        && target.insertedRange && m_service.fieldShows(target.element, expectedText)
        && (!isLive || (expectedRange && m_service.isSelectionAt(target.element, *expectedRange)));
    // A final write that replaces nothing always ends blocked here. A live write also needs the
    // selection at expectedRange; a final replacement passes without that check.
    return holds ? TextDeliveryRoute::keyboardContinuation : TextDeliveryRoute::blockedContentOrRangeChange;
}

bool TextDeliveryRouting::isWriteStillConfirmed(const TextInsertionTarget &target, const AccessibleElementPtr &element,
                                                const QString &expectedText, TextRange expectedRange)
{
    return m_service.isTargetWritable(target) && isInFront(target) && m_service.fieldShows(element, expectedText)
        && m_service.isSelectionAt(element, expectedRange) && isFocusObservedOn(target, element);
}

bool TextDeliveryRouting::isFocusStillConfirmed(const TextInsertionTarget &target, const AccessibleElementPtr &element)
{
    return !target.isCancelled() && target.isClean() && target.element && target.window && isInFront(target)
        && isFocusObservedOn(target, element);
}

bool TextDeliveryRouting::isInFront(const TextInsertionTarget &target)
{
    if (!m_service.runningApplication(target.applicationIdentity))
        return false;
    const std::optional<RunningApplication> frontmost = m_service.backend().frontmostApplication();
    return frontmost && frontmost->processId == target.applicationIdentity.pid;
}

bool TextDeliveryRouting::isFocusObservedOn(const TextInsertionTarget &target, const AccessibleElementPtr &element)
{
    // An observation that names no element still passes when window and generation match; one that
    // names another element fails.
    const std::optional<TextFocusObservation> observation = m_service.observeFocus(target);
    return observation && observation->processIdentifier == target.processIdentifier && target.window
        && sameElement(observation->window, target.window)
        && observation->focusGeneration == target.captureFocusGeneration
        && (!observation->element || sameElement(observation->element, element));
}

void TextDeliveryRouting::restoreSelection(std::optional<TextRange> range, const AccessibleElementPtr &element,
                                           const QString &expectedText)
{
    // A field that no longer shows the expected text is left alone, because the old offsets would
    // mark other characters; a selection already in place is not set again.
    if (!range || !m_service.fieldShows(element, expectedText) || m_service.isSelectionAt(element, *range))
        return;
    m_service.backend().setSelectedRange(element, *range);
}

QCoro::Task<bool> TextDeliveryRouting::awaitWriteConfirmation(TextRange range, AccessibleElementPtr element,
                                                              std::shared_ptr<TextInsertionTarget> target,
                                                              QString expectedText, bool isPatient)
{
    QPointer<TextDeliveryRouting> self(this);
    const std::int64_t clockAtStart = m_service.interactionClock().value();
    // An impatient call makes the first poll only, whose wait is 0, so it never suspends; a
    // patient one looks at about 0, 25, 75 and 150 ms.
    const std::size_t polls = isPatient ? kPatientPolls.size() : 1;
    for (std::size_t poll = 0; poll < polls; ++poll) {
        if (kPatientPolls[poll].count() > 0) {
            co_await m_service.wait(kPatientPolls[poll]);
            if (!self)
                co_return false;
        }
        TextInsertionBackend &backend = m_service.backend();
        // Only a selection that is not yet in place earns another poll. The text must match from
        // the very first one, so a field still catching up gives false at once.
        if (target->isCancelled() || !target->isClean() || !target->element || !target->window
            || !backend.isElementValid(target->element, target->window, target->processIdentifier)
            || !m_service.fieldShows(element, expectedText)
            || m_service.interactionClock().value() != clockAtStart)
            co_return false;
        if (m_service.isSelectionAt(element, range))
            co_return true;
    }
    co_return false;
}

} // namespace talvenor
