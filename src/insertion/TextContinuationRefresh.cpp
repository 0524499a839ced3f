/*
 * Re-anchors a target on its field's present text and selection once that text is shown to equal
 * what an earlier write left there. The checks go from the recorded state of that write, through
 * focus, element and content, to a second reading of selection, text and focus. A failed check
 * logs its reason and returns; a target without a continuation returns unlogged.
 */
#include "insertion/TextContinuationRefresh.h"

#include "insertion/TextInsertionBackend.h"
#include "insertion/TextInsertionService.h"

namespace talvenor {

TextContinuationRefresh::TextContinuationRefresh(TextInsertionService &service)
    : m_service(service)
{
}

void TextContinuationRefresh::refreshContinuation(TextInsertionTarget &target)
{
    if (!target.continuation)
        return;
    // A copy, because the target's own continuation is reset before the last log line still reads
    // the sequence from here.
    const TextWriteContinuation continuation = *target.continuation;
    const auto decline = [&](const char *reason) {
        m_service.log(target, QStringLiteral("continuation=declined reason=%1").arg(QLatin1String(reason)));
    };
    // Only a write that ended known, made by keys while this very focus was in front, says
    // what the field holds now.
    const bool isDependable = continuation.state == TextWriteState::verified
        || continuation.state == TextWriteState::completeEvents;
    if (target.isCancelled() || target.deliveryUncertain || target.predecessorUncertain || !isDependable
        || continuation.foregroundGeneration != target.captureFocusGeneration) {
        decline("focus_or_dependency");
        return;
    }

    TextInsertionBackend &backend = m_service.backend();
    const auto isSameFocus = [&](const std::optional<TextFocusObservation> &observation) {
        return observation && observation->focusGeneration == *continuation.foregroundGeneration
            && observation->processIdentifier == target.processIdentifier && target.window
            && sameElement(observation->window, target.window) && target.element
            && sameElement(observation->element, target.element);
    };
    if (!isSameFocus(backend.currentObservation())
        || !backend.isElementValid(target.element, target.window, target.processIdentifier)) {
        decline("focus_or_dependency");
        return;
    }

    const std::optional<QString> value = backend.readValue(target.element);
    const std::optional<TextSelectionReading> selection = backend.readSelection(target.element);
    if (!value || !continuation.observedBody || *value != *continuation.observedBody || !selection) {
        decline("content_changed");
        return;
    }
    const std::optional<TextSelectionReading> secondSelection = backend.readSelection(target.element);
    // Text and selection are separate queries, so a change between them could pair old text with a
    // new selection. Equal second readings, closed by another focus check, rule out such a pair.
    // The replacement with empty text is used only for whether it succeeds, as a test of the range
    // against the text.
    const bool isSteady = selectionMatchesRange(selection->range, *selection)
        && replaceUTF16Range(*value, selection->range, QString())
        && backend.readValue(target.element) == value && secondSelection
        && secondSelection->range == selection->range && isSameFocus(backend.currentObservation());
    if (!isSteady) {
        decline("snapshot_changed");
        return;
    }

    // The target is assigned to only from here on, so a declined refresh keeps its earlier
    // baseline, selection and continuation.
    target.baseline = *value;
    target.selectionRange = selection->range;
    target.anchorConflict = false;
    target.pendingUnverifiedChange = false;
    target.continuation.reset();
    m_service.log(target, QStringLiteral("continuation=refreshed sequence=%1").arg(continuation.sequence));
}

} // namespace talvenor
