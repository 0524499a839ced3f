/*
 * Copies what the reply assistant needs out of a captured insertion target, or gives nothing when
 * the target no longer qualifies.
 */
#include "insertion/ReplyTargetSnapshot.h"

#include "insertion/TextInsertionService.h"

namespace talvenor {

std::optional<ReplyTargetSnapshot> ReplyTargetSnapshot::capture(TextInsertionService &service,
                                                                const TextInsertionTarget *target)
{
    // The null check must come first, and the window frame and draft are tested here because they
    // are dereferenced below without another check.
    if (!target || target->isCancelled() || !target->isClean() || !target->element || !target->window
        || !service.isTargetWritable(*target) || !target->windowFrame || !target->originalDraft)
        return std::nullopt;
    ReplyTargetSnapshot snapshot;
    snapshot.processIdentifier = target->processIdentifier;
    snapshot.appName = target->sourceContext.appName;
    snapshot.bundleIdentifier = target->sourceContext.bundleID;
    snapshot.windowTitle = target->sourceContext.windowTitle;
    snapshot.windowFrame = *target->windowFrame;
    snapshot.messagePaneFrame = target->messagePaneFrame;
    snapshot.draftText = *target->originalDraft;
    // The values follow the member order of the struct. Window, composer and message pane share
    // one type, so a swapped pair would still compile.
    snapshot.accessibilityTarget = ReplyAccessibilityCaptureTarget{
        target->processIdentifier, target->applicationIdentity, target->window,           target->element,
        target->messagePane,       *target->windowFrame,        target->messagePaneFrame,
    };
    return snapshot;
}

} // namespace talvenor
