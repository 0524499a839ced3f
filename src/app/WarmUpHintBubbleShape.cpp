/*
 * Computes the bubble's outline, body and arrow tip for an arrow on any of the four edges. The
 * geometry is worked out once, for an arrow on top, and fromTopArrow() carries it to the real
 * edge. tip() and path() share both that mapping and the limited tip position, so the two agree on
 * where the arrow points. body() cuts the same arrow strip off the rectangle directly.
 */
#include "app/WarmUpHintBubbleShape.h"

#include <QTransform>

#include <algorithm>

namespace talvenor {

namespace {

bool isVertical(WarmUpHintBubbleShape::ArrowEdge edge)
{
    return edge == WarmUpHintBubbleShape::ArrowEdge::left || edge == WarmUpHintBubbleShape::ArrowEdge::right;
}

// Maps the outline drawn with its arrow on top, in a (length along the arrow's edge) by (depth)
// box at the origin, onto `rect` with the arrow on `edge`.
QTransform fromTopArrow(WarmUpHintBubbleShape::ArrowEdge edge, const QRectF &rect)
{
    // Depth 0 lands on the arrow's edge and grows into the rectangle. In a 208 by 56 rectangle at
    // the origin with the arrow on the right, (28, 0) maps to (208, 28) and (28, 7) to (201, 28).
    switch (edge) {
    case WarmUpHintBubbleShape::ArrowEdge::top:
        return QTransform::fromTranslate(rect.left(), rect.top());
    case WarmUpHintBubbleShape::ArrowEdge::bottom:
        return QTransform(1, 0, 0, -1, rect.left(), rect.bottom());
    case WarmUpHintBubbleShape::ArrowEdge::left:
        return QTransform(0, 1, 1, 0, rect.left(), rect.top());
    case WarmUpHintBubbleShape::ArrowEdge::right:
        return QTransform(0, 1, -1, 0, rect.right(), rect.top());
    }
    return {};
}

// The tip's distance along its edge, kept clear of the body's rounded corners.
double tipAlongEdge(const WarmUpHintBubbleShape &shape, const QRectF &rect)
{
    const bool vertical = isVertical(shape.arrowEdge);
    const double length = vertical ? rect.height() : rect.width();
    const double margin = shape.cornerRadius + shape.arrowHalfWidth;
    // With a corner radius of 8 and a half width of 7 the margin is 15, so on a 208 long edge a
    // wish of 5 becomes 15 and 205 becomes 193. The lower limit is applied last and wins on an
    // edge shorter than 30.
    return std::max(std::min(vertical ? shape.arrowY : shape.arrowX, length - margin), margin);
}

} // namespace

WarmUpHintBubbleShape WarmUpHintBubbleShape::forPlacement(const WarmUpHintPlacement &placement, double arrowHeight)
{
    // The corner radius and the arrow's half width keep their defaults. Both tip coordinates are
    // copied, and tipAlongEdge() reads the one that suits the edge.
    WarmUpHintBubbleShape shape{placement.arrowX, arrowHeight};
    shape.arrowEdge = placement.arrowEdge;
    shape.arrowY = placement.arrowY;
    return shape;
}

QPointF WarmUpHintBubbleShape::tip(const QRectF &rect) const
{
    return fromTopArrow(arrowEdge, rect).map(QPointF(tipAlongEdge(*this, rect), 0));
}

QRectF WarmUpHintBubbleShape::body(const QRectF &rect) const
{
    switch (arrowEdge) {
    case ArrowEdge::top:
        return rect.adjusted(0, arrowHeight, 0, 0);
    case ArrowEdge::bottom:
        return rect.adjusted(0, 0, 0, -arrowHeight);
    case ArrowEdge::left:
        return rect.adjusted(arrowHeight, 0, 0, 0);
    case ArrowEdge::right:
        return rect.adjusted(0, 0, -arrowHeight, 0);
    }
    return rect;
}

QPainterPath WarmUpHintBubbleShape::path(const QRectF &rect) const
{
    // Drawn with the arrow on top, then turned onto its edge.
    const QTransform transform = fromTopArrow(arrowEdge, rect);
    // For a side arrow the length runs down the rectangle: 208 by 56 becomes a box 56 long and 208
    // deep, whose body spans depths 7 to 208.
    const QSizeF box = isVertical(arrowEdge) ? rect.size().transposed() : rect.size();
    const QRectF body = QRectF(QPointF(0, 0), box).adjusted(0, arrowHeight, 0, 0);
    const double tipAlong = tipAlongEdge(*this, rect);
    const double diameter = cornerRadius * 2;

    QPainterPath outline;
    outline.moveTo(tipAlong, 0);
    outline.lineTo(tipAlong + arrowHalfWidth, body.top());
    outline.lineTo(body.right() - cornerRadius, body.top());
    // Quarter circles, clockwise on screen: top-right, bottom-right, bottom-left, top-left.
    outline.arcTo(QRectF(body.right() - diameter, body.top(), diameter, diameter), 90, -90);
    outline.lineTo(body.right(), body.bottom() - cornerRadius);
    outline.arcTo(QRectF(body.right() - diameter, body.bottom() - diameter, diameter, diameter), 0, -90);
    outline.lineTo(body.left() + cornerRadius, body.bottom());
    outline.arcTo(QRectF(body.left(), body.bottom() - diameter, diameter, diameter), 270, -90);
    outline.lineTo(body.left(), body.top() + cornerRadius);
    outline.arcTo(QRectF(body.left(), body.top(), diameter, diameter), 180, -90);
    outline.lineTo(tipAlong - arrowHalfWidth, body.top());
    outline.closeSubpath();
    // The bottom and left mappings mirror the outline and so reverse its direction, which does not
    // change the area it fills.
    return transform.map(outline);
}

} // namespace talvenor
