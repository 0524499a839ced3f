#pragma once

#include "session/RecordingTextResult.h"

#include <QString>

#include <optional>

namespace talvenor {

// What the result panel says about a text it shows instead of the field holding it: the key of
// one sentence, true of that result, in both string tables; none when nothing went wrong to
// speak of (a history row, a text the user asked to see). In this order: the field holds other
// characters where the take typed; the take's earlier text is selected for replacing; the
// application has been closed; the text may be in the field already; why there was no field to
// type into (no target at all, a program without an accessibility tree, a window the program
// never named, the focus gone elsewhere, or no field that takes text); the write failed.
namespace resultPanelMessage {

std::optional<QString> keyFor(const RecordingTextResult &result, bool isSelectionReady, bool isApplicationClosed);

} // namespace resultPanelMessage
} // namespace talvenor
