#pragma once

#include "insertion/InsertionResult.h"
#include "platform/TextRange.h"

#include <QString>

#include <optional>

namespace talvenor {

class TextInsertionService;
class TextInsertionTarget;

// What the live focus check found. `stop`: the result the write ends with, none when it may go
// on. `isFieldSeen`: the check has just found the target's own field valid, showing the text
// the target holds with the selection where the target has it.
struct LiveFocusCheck {
    std::optional<InsertionResult> stop;
    bool isFieldSeen = false;
};

// Keeps a live-typing target on its field while the user dictates: adopts an element the
// application rebuilt for the same field (same text, same selection), or gives the focus back
// to the captured element when it moved away without the user. Main thread only.
class TextLiveFocus final {
public:
    explicit TextLiveFocus(TextInsertionService &service);

    LiveFocusCheck rebindLiveFocus(TextInsertionTarget &target);

private:
    std::optional<InsertionResult> restoreFocus(TextInsertionTarget &target, const QString &baseline,
                                                TextRange selection);

    TextInsertionService &m_service;
};

} // namespace talvenor
