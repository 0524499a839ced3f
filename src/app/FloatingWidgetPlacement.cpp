#include "app/FloatingWidgetPlacement.h"

#include <algorithm>

namespace talvenor::floatingWidgetPlacement {

QPointF clamped(const QPointF &origin, const QSizeF &size, const QRectF &visibleFrame)
{
    // std::clamp would be undefined on a screen narrower than the panel; the lower edge wins.
    const double x = std::max(std::min(origin.x(), visibleFrame.right() - size.width()), visibleFrame.left());
    const double y = std::max(std::min(origin.y(), visibleFrame.bottom() - size.height()), visibleFrame.top());
    return {x, y};
}

std::optional<QPointF> defaultOrigin(const QSizeF &size, const ScreenLayout &layout)
{
    if (!layout.mainScreen)
        return std::nullopt;
    const QRectF visible = layout.mainScreen->visibleFrame;
    // QRectF::top() is the smaller y, which in the y-up space is the bottom edge.
    return QPointF(visible.right() - size.width() - kEdgeMargin, visible.top() + kEdgeMargin);
}

QPointF restored(const QPointF &stored, const QSizeF &size, const ScreenLayout &layout)
{
    const QRectF panel(stored, size);
    std::optional<ScreenFrames> best;
    double bestArea = 0;
    for (const ScreenFrames &screen : layout.screens) {
        const QRectF overlap = screen.visibleFrame.intersected(panel);
        const double area = overlap.width() * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (!best)
        best = layout.mainScreen;
    if (!best)
        return stored;
    return clamped(stored, size, best->visibleFrame);
}

} // namespace talvenor::floatingWidgetPlacement
