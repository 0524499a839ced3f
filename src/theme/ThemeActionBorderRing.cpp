#include "theme/ThemeActionBorderRing.h"

#include <algorithm>

namespace talvenor {

QPainterPath themeCapsulePath(const QRectF &rect)
{
    QPainterPath path;
    const double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath ThemeActionBorderRing::path(const QRectF &button) const
{
    if (!(borderWidth > 0))
        return {};
    QPainterPath ring = themeCapsulePath(button.adjusted(-borderWidth, -borderWidth, borderWidth, borderWidth));
    // A seam overlap beyond half the button leaves no inner outline: the ring covers it all.
    const QRectF inner = button.adjusted(seamOverlap, seamOverlap, -seamOverlap, -seamOverlap);
    if (inner.isValid())
        ring.addPath(themeCapsulePath(inner));
    ring.setFillRule(Qt::OddEvenFill);
    return ring;
}

} // namespace talvenor
