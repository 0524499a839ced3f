/*
 * Decides whether live typing may go on in a target, starting from a look at the current focus. A
 * target without a baseline is resolved from that look. One with a baseline either adopts the
 * focused element, if its text and selection match, or goes to restoreFocus, which brings the
 * application forward and looks again. Both successes on a captured target store the observed
 * focus generation in it.
 */
#include "insertion/TextLiveFocus.h"

#include "insertion/TextInsertionBackend.h"
#include "insertion/TextInsertionService.h"

namespace talvenor {

TextLiveFocus::TextLiveFocus(TextInsertionService &service)
    : m_service(service)
{
}

LiveFocusCheck TextLiveFocus::rebindLiveFocus(TextInsertionTarget &target)
{
    if (!m_service.isLiveTypingEligible(target))
        return {InsertionResult::notInserted};
    TextInsertionBackend &backend = m_service.backend();
    // A capture still to be resolved takes the window's details from the look; the check of a
    // captured field needs the focus alone, which costs far fewer questions to the program.
    const std::optional<TextFocusObservation> observation = target.baseline
        ? backend.focusObservation(target.window, target.element)
        : backend.currentObservation();
    if (!observation)
        return {InsertionResult::retryable};
    // Another process or window ends the write outright, while a failed look above is worth
    // another try.
    if (observation->processIdentifier != target.processIdentifier || !target.window
        || !sameElement(observation->window, target.window))
        return {InsertionResult::notInserted};
    if (!target.baseline) {
        // A capture resolved here lets the write go on with isFieldSeen still false, since no text
        // or selection was compared.
        if (m_service.resolveCapture(target, *observation))
            return {};
        return {InsertionResult::retryable};
    }
    if (!target.selectionRange)
        return {InsertionResult::retryable};
    const QString baseline = *target.baseline;
    const TextRange selection = *target.selectionRange;

    const AccessibleElementPtr &focused = observation->element;
    // Matching text and selection are what identify the field, so an element the application has
    // rebuilt passes as well as the captured one.
    if (focused && backend.isElementValid(focused, target.window, target.processIdentifier)
        && m_service.fieldShows(focused, baseline) && m_service.isSelectionAt(focused, selection)) {
        // Compared before the assignment below, which would make the two elements equal and lose
        // the log line.
        const bool isNew = !sameElement(focused, target.element);
        target.element = focused;
        target.captureFocusGeneration = observation->focusGeneration;
        if (isNew)
            m_service.log(target, QStringLiteral("live_focus=rebound generation=%1").arg(observation->focusGeneration));
        return {std::nullopt, true};
    }
    return {restoreFocus(target, baseline, selection)};
}

std::optional<InsertionResult> TextLiveFocus::restoreFocus(TextInsertionTarget &target, const QString &baseline,
                                                           TextRange selection)
{
    TextInsertionBackend &backend = m_service.backend();
    const AccessibleElementPtr element = target.element;
    const auto showsExpected = [&] {
        return element && backend.isElementValid(element, target.window, target.processIdentifier)
            && m_service.fieldShows(element, baseline) && m_service.isSelectionAt(element, selection);
    };
    // Validity is asked again after the text and selection reads, so an element that vanished
    // during them is caught before the application is activated.
    if (!showsExpected() || !backend.isElementValid(element, target.window, target.processIdentifier)
        || !backend.runningApplication(target.processIdentifier))
        return InsertionResult::retryable;
    if (!backend.activateApplication(target.processIdentifier))
        return InsertionResult::retryable;
    backend.raiseWindowAndFocus(target.window, element);

    // Activation and raising may have changed the state seen earlier, so eligibility and focus are
    // both asked afresh before success is reported.
    if (!m_service.isLiveTypingEligible(target))
        return InsertionResult::retryable;
    const std::optional<TextFocusObservation> observation = backend.currentObservation();
    // Focus that has not yet arrived on the same element gives retryable; there is no wait for it
    // here.
    if (!observation || observation->processIdentifier != target.processIdentifier
        || !sameElement(observation->window, target.window) || !sameElement(observation->element, element))
        return InsertionResult::retryable;
    target.captureFocusGeneration = observation->focusGeneration;
    m_service.log(target, QStringLiteral("live_focus=restored generation=%1").arg(observation->focusGeneration));
    return std::nullopt;
}

} // namespace talvenor
