#pragma once

#include <QPainterPath>
#include <QRectF>

namespace talvenor {

// The ring around a capsule-shaped action button: the band from borderWidth outside the
// button's edge to seamOverlap inside it. The button draws its own fill over the inner part, so
// ring and fill overlap and no seam shows between them.
struct ThemeActionBorderRing {
    double borderWidth = 0;
    double seamOverlap = 0;

    // Two capsules traced the same way and filled even-odd, so only the band is painted. Empty
    // when borderWidth is not above 0 (NaN included).
    QPainterPath path(const QRectF &button) const;
};

// A rounded rectangle whose corner radius is half its shorter side. The continuous corner
// curvature of the design is drawn with circular arcs: the difference is below a point at the
// sizes of buttons and capsules.
QPainterPath themeCapsulePath(const QRectF &rect);

} // namespace talvenor
