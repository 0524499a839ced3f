#include "app/WarmUpHintPlacement.h"

#include <algorithm>

namespace talvenor {

namespace {

// Limits `value` to [lowest, highest]; the lower bound wins when the range is empty (a screen
// too small for the bubble).
double limited(double value, double lowest, double highest)
{
    return std::max(std::min(value, highest), lowest);
}

} // namespace

// In the y-up space QRectF::top() is the lowest edge and bottom() the highest.
WarmUpHintPlacement::ArrowEdge WarmUpHintPlacement::trayEdge(const QRectF &anchor, const ScreenFrames &screen)
{
    const QPointF middle = anchor.center();
    const QRectF visible = screen.visibleFrame;
    if (middle.y() > visible.bottom())
        return ArrowEdge::top;
    if (middle.y() < visible.top())
        return ArrowEdge::bottom;
    if (middle.x() < visible.left())
        return ArrowEdge::left;
    if (middle.x() > visible.right())
        return ArrowEdge::right;

    const QRectF frame = screen.frame;
    const double toTop = frame.bottom() - middle.y();
    const double toBottom = middle.y() - frame.top();
    const double toLeft = middle.x() - frame.left();
    const double toRight = frame.right() - middle.x();
    if (std::min(toLeft, toRight) < std::min(toTop, toBottom))
        return toLeft < toRight ? ArrowEdge::left : ArrowEdge::right;
    return toBottom < toTop ? ArrowEdge::bottom : ArrowEdge::top;
}

std::optional<WarmUpHintPlacement> WarmUpHintPlacement::compute(const QRectF &anchor, const ScreenLayout &layout)
{
    std::optional<ScreenFrames> screen;
    for (const ScreenFrames &candidate : layout.screens) {
        if (candidate.frame.intersects(anchor)) {
            screen = candidate;
            break;
        }
    }
    if (!screen)
        screen = layout.mainScreen;
    if (!screen)
        return std::nullopt;

    // The bubble stays inside the visible frame, 8 points clear of every edge but the one the
    // tray sits on, where it keeps its 6-point gap to the icon instead.
    const QRectF visible = screen->visibleFrame;
    const QPointF middle = anchor.center();
    const double width = kPanelWidth;
    const double height = kPanelHeight;

    WarmUpHintPlacement placement;
    placement.arrowEdge = trayEdge(anchor, *screen);
    switch (placement.arrowEdge) {
    case ArrowEdge::top:
    case ArrowEdge::bottom: {
        // Centred on the anchor, below it (top tray) or above it (bottom tray).
        const double x = limited(middle.x() - width / 2, visible.left() + kScreenInset,
                                 visible.right() - width - kScreenInset);
        const double y = placement.arrowEdge == ArrowEdge::top
            ? limited(anchor.top() - height - kAnchorGap, visible.top() + kScreenInset, visible.bottom() - height)
            : limited(anchor.bottom() + kAnchorGap, visible.top(), visible.bottom() - height - kScreenInset);
        placement.origin = {x, y};
        placement.arrowX = std::clamp(middle.x() - x, kArrowInset, width - kArrowInset);
        break;
    }
    case ArrowEdge::left:
    case ArrowEdge::right: {
        // Level with the anchor, right of it (left tray) or left of it (right tray).
        const double x = placement.arrowEdge == ArrowEdge::left
            ? limited(anchor.right() + kAnchorGap, visible.left(), visible.right() - width - kScreenInset)
            : limited(anchor.left() - kAnchorGap - width, visible.left() + kScreenInset, visible.right() - width);
        const double y = limited(middle.y() - height / 2, visible.top() + kScreenInset,
                                 visible.bottom() - height - kScreenInset);
        placement.origin = {x, y};
        // Measured downwards from the panel's top edge, which lies at y + height in y-up.
        placement.arrowY = std::clamp(y + height - middle.y(), kArrowInset, height - kArrowInset);
        break;
    }
    }
    return placement;
}

} // namespace talvenor
