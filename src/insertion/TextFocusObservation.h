#pragma once

#include "insertion/RecordingSessionSourceContext.h"
#include "platform/AccessibleElement.h"

#include <QDateTime>
#include <QImage>
#include <QRectF>

#include <optional>

namespace talvenor {

// What had the keyboard focus at one moment: the frontmost application's process, its
// focused window, and the editable element resolved from its focused element.
struct TextFocusObservation {
    qint64 processIdentifier = 0;
    AccessibleElementPtr window;
    AccessibleElementPtr element;
    AccessibleElementPtr messagePane;
    RecordingSessionSourceContext context;
    std::optional<QRectF> windowFrame;
    std::optional<QRectF> messagePaneFrame;
    qint64 focusGeneration = 0;
    std::optional<QImage> appIcon;
    std::optional<QDateTime> appLaunchDate;
};

} // namespace talvenor
