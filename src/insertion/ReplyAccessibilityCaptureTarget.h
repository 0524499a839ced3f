#pragma once

#include "insertion/TextApplicationIdentity.h"
#include "platform/AccessibleElement.h"

#include <QRectF>

#include <optional>

namespace talvenor {

// The conversation window a drafted reply is based on, as the reply assistant's accessibility
// reader and window capture take it.
struct ReplyAccessibilityCaptureTarget {
    qint64 processIdentifier = 0;
    TextApplicationIdentity applicationIdentity;
    AccessibleElementPtr window;
    AccessibleElementPtr composer;    // the field the user types replies in
    AccessibleElementPtr messagePane; // the conversation pane, when one was found
    QRectF windowFrame;
    std::optional<QRectF> messagePaneFrame;
};

} // namespace talvenor
