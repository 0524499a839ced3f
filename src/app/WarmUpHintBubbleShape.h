#pragma once

#include "app/WarmUpHintPlacement.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace talvenor {

// The warm-up bubble's outline: a rounded body with an arrow on one edge (the top one unless the
// tray sits elsewhere). Drawn in widget coordinates (y grows downwards); the arrow tip sits on
// the rectangle's edge, `arrowHeight` points outside the body.
struct WarmUpHintBubbleShape {
    using ArrowEdge = WarmUpHintPlacement::ArrowEdge;

    double arrowX = 0;
    double arrowHeight = 7;
    double cornerRadius = 8;
    double arrowHalfWidth = 7;
    ArrowEdge arrowEdge = ArrowEdge::top;
    // The tip's distance from the top edge, for an arrow on the left or right edge.
    double arrowY = 0;

    static WarmUpHintBubbleShape forPlacement(const WarmUpHintPlacement &placement, double arrowHeight);

    // The tip, kept clear of the body's rounded corners.
    QPointF tip(const QRectF &rect) const;
    // `rect` without the strip the arrow takes.
    QRectF body(const QRectF &rect) const;
    QPainterPath path(const QRectF &rect) const;
};

} // namespace talvenor
