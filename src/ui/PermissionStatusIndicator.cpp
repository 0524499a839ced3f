/*
 * Paints a granted or denied state as either a plain dot or a larger disc with a check or
 * exclamation mark. setState() stores the look and state and schedules a repaint; paintEvent()
 * derives everything from those two fields and the palette.
 */
#include "ui/PermissionStatusIndicator.h"

#include <QPainter>
#include <QPainterPath>

namespace talvenor {

PermissionStatusIndicator::PermissionStatusIndicator(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kWidth, kWidth);
}

void PermissionStatusIndicator::setState(Look look, bool isGranted)
{
    // Repeated calls with the same state cost no repaint.
    if (look == m_look && isGranted == m_isGranted)
        return;
    m_look = look;
    m_isGranted = isGranted;
    update();
}

void PermissionStatusIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // QRectF keeps the true middle: for a width of 20 it gives 10, where QRect::center() would
    // give 9.
    const QPointF centre = QRectF(rect()).center();

    if (m_look == Look::dot) {
        const qreal radius = kDotDiameter / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_isGranted ? kGrantedColor : kDeniedDotColor);
        painter.drawEllipse(centre, radius, radius);
        return;
    }

    const qreal radius = kSymbolDiameter / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_isGranted ? kGrantedColor : kDeniedSymbolColor);
    painter.drawEllipse(centre, radius, radius);

    // Drawn in the window colour, the mark looks cut out of the disc.
    const QColor glyph = palette().color(QPalette::Window);
    QPen pen(glyph, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (m_isGranted) {
        QPainterPath check;
        // Offsets are pixels from the centre with y pointing down; they do not scale with the
        // symbol's diameter.
        check.moveTo(centre + QPointF(-4.5, 0.3));
        check.lineTo(centre + QPointF(-1.3, 3.5));
        check.lineTo(centre + QPointF(4.8, -3.5));
        painter.drawPath(check);
    } else {
        painter.drawLine(centre + QPointF(0, -5.0), centre + QPointF(0, 1.5));
        // With the 2.4 pen still set, the dot's radius would grow from 1.4 to 2.6.
        painter.setPen(Qt::NoPen);
        painter.setBrush(glyph);
        painter.drawEllipse(centre + QPointF(0, 5.0), 1.4, 1.4);
    }
}

} // namespace talvenor
