#pragma once

#include "insertion/InsertionResult.h"
#include "platform/TextRange.h"

#include <QString>

#include <optional>

namespace talvenor {

class TextInsertionService;
class TextInsertionTarget;

// Keeps a live-typing target on its field while the user dictates: adopts an element the
// application rebuilt for the same field (same text, same selection), or gives the focus back
// to the captured element when it moved away without the user. Main thread only.
class TextLiveFocus final {
public:
    explicit TextLiveFocus(TextInsertionService &service);

    // None when the write may go on; otherwise the result the write ends with.
    std::optional<InsertionResult> rebindLiveFocus(TextInsertionTarget &target);

private:
    std::optional<InsertionResult> restoreFocus(TextInsertionTarget &target, const QString &baseline,
                                                TextRange selection);

    TextInsertionService &m_service;
};

} // namespace talvenor
