#include "app/WarmUpHintBubbleShape.h"

#include <algorithm>

namespace talvenor {

double WarmUpHintBubbleShape::tipX(const QRectF &rect) const
{
    const double lowest = rect.left() + cornerRadius + arrowHalfWidth;
    const double highest = rect.right() - cornerRadius - arrowHalfWidth;
    return std::max(std::min(arrowX, highest), lowest);
}

QPainterPath WarmUpHintBubbleShape::path(const QRectF &rect) const
{
    const QRectF body = rect.adjusted(0, arrowHeight, 0, 0);
    const double tip = tipX(rect);
    const double diameter = cornerRadius * 2;

    QPainterPath outline;
    outline.moveTo(tip, rect.top());
    outline.lineTo(tip + arrowHalfWidth, body.top());
    outline.lineTo(body.right() - cornerRadius, body.top());
    // Quarter circles, clockwise on screen: top-right, bottom-right, bottom-left, top-left.
    outline.arcTo(QRectF(body.right() - diameter, body.top(), diameter, diameter), 90, -90);
    outline.lineTo(body.right(), body.bottom() - cornerRadius);
    outline.arcTo(QRectF(body.right() - diameter, body.bottom() - diameter, diameter, diameter), 0, -90);
    outline.lineTo(body.left() + cornerRadius, body.bottom());
    outline.arcTo(QRectF(body.left(), body.bottom() - diameter, diameter, diameter), 270, -90);
    outline.lineTo(body.left(), body.top() + cornerRadius);
    outline.arcTo(QRectF(body.left(), body.top(), diameter, diameter), 180, -90);
    outline.lineTo(tip - arrowHalfWidth, body.top());
    outline.closeSubpath();
    return outline;
}

} // namespace talvenor
