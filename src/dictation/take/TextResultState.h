#pragma once

#include "session/ActiveReplyContext.h"
#include "session/RecordingTextResult.h"
#include "session/RecordingTextResultQueue.h"

#include <QUuid>

#include <optional>

namespace talvenor {

// The text results of the dictation and who holds the result panel: what waits to be shown,
// what may already be in its target, what the panel shows, and the reply run that owns it.
// The result presenter keeps it and alone changes it (its write-backs and a reply run through what
// they report to the presenter); the write-backs, the controller and the queue read it. Main
// thread only.
struct TextResultState {
    RecordingTextResultQueue pending;
    // Texts that may already be in their target: offered only beside a completed result the
    // user opens.
    RecordingTextResultQueue quiet;
    std::optional<RecordingTextResult> active;
    // A write-back or copy-and-return runs: presentation and every other panel action wait.
    bool isApplying = false;
    // Waiting results are only counted on the capsule until the user opens them.
    bool requiresUserOpen = false;
    std::optional<ActiveReplyContext> activeReplyContext;
    bool replyAssistantOwnsTarget = false;
    // A delivered text the user opened from the completed capsule to edit it: the panel takes
    // the keyboard with an editable text instead of selecting the text in the field, and applying
    // returns to the field and writes over the program's own text there.
    std::optional<QUuid> editedDeliveryID;
};

} // namespace talvenor
