#pragma once

#include <QPainterPath>
#include <QRectF>

namespace talvenor {

// The warm-up bubble's outline: a rounded body with an upward arrow on its top edge. Drawn in
// widget coordinates (y grows downwards); the arrow tip sits on the rectangle's top edge.
struct WarmUpHintBubbleShape {
    double arrowX = 0;
    double arrowHeight = 7;
    double cornerRadius = 8;
    double arrowHalfWidth = 7;

    // The tip's x, kept clear of the body's rounded corners.
    double tipX(const QRectF &rect) const;
    QPainterPath path(const QRectF &rect) const;
};

} // namespace talvenor
