#pragma once

#include "platform/ScreenLayout.h"

#include <QPointF>
#include <QRectF>

#include <optional>

namespace talvenor {

// Where the warm-up bubble goes beside the status item, in the y-up screen space. The bubble
// drops below a tray at the top of the screen, rises above one at the bottom and stands beside
// one on a side edge, its arrow always on the edge that faces the icon.
struct WarmUpHintPlacement {
    static constexpr double kPanelWidth = 208;
    static constexpr double kPanelHeight = 56;
    static constexpr double kScreenInset = 8;
    static constexpr double kAnchorGap = 6;
    static constexpr double kArrowInset = 16;

    // The bubble's edge that carries the arrow; it is also the screen edge the tray sits on.
    enum class ArrowEdge { top, bottom, left, right };

    QPointF origin;
    // The arrow tip's distance from the panel's left edge (top and bottom arrows).
    double arrowX = 0;
    ArrowEdge arrowEdge = ArrowEdge::top;
    // The arrow tip's distance from the panel's top edge (left and right arrows).
    double arrowY = 0;

    bool operator==(const WarmUpHintPlacement &) const = default;

    // Beside the anchor on the screen whose frame meets it (else the main screen), fully inside
    // that screen's visible frame; none without any screen.
    static std::optional<WarmUpHintPlacement> compute(const QRectF &anchor, const ScreenLayout &layout);

    // Which screen edge a tray icon at `anchor` sits on. A panel that reserves its strip leaves
    // the icon outside the visible frame on its side; otherwise the nearest edge counts, the top
    // or bottom one in a corner (the lower half of the screen means the bottom).
    static ArrowEdge trayEdge(const QRectF &anchor, const ScreenFrames &screen);
};

} // namespace talvenor
