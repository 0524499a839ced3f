#include "overlay/CapsuleSymbol.h"

#include <QPainter>
#include <QPainterPath>

namespace talvenor {

CapsuleSymbol::CapsuleSymbol(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QWidget::hide();
}

void CapsuleSymbol::setSymbol(Kind kind, const QColor &color)
{
    m_kind = kind;
    m_color = color;
    setVisible(kind != Kind::none);
    update();
}

// The shapes are drawn on a 14-point square.
void CapsuleSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (m_kind) {
    case Kind::none:
        break;
    case Kind::checkmark: {
        painter.setPen(pen);
        const QPointF points[] = {{2.5, 7.5}, {5.5, 10.5}, {11.5, 3.5}};
        painter.drawPolyline(points, 3);
        break;
    }
    case Kind::warning: {
        // A filled triangle with the exclamation mark cut out of it.
        QPainterPath triangle;
        triangle.moveTo(7, 1);
        triangle.lineTo(13.5, 13);
        triangle.lineTo(0.5, 13);
        triangle.closeSubpath();
        QPainterPath mark;
        mark.addRoundedRect(QRectF(6.1, 4.5, 1.8, 4.8), 0.9, 0.9);
        mark.addEllipse(QPointF(7, 11), 1.0, 1.0);
        painter.fillPath(triangle.subtracted(mark), m_color);
        break;
    }
    case Kind::retry: {
        painter.setPen(pen);
        const QRectF circle(2, 2, 10, 10);
        // A circle open at the upper right; the head sits at the gap's upper end (60 degrees)
        // and points on clockwise.
        painter.drawArc(circle, 60 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(11.4, 3.8);
        head.lineTo(10.1, 0.7);
        head.lineTo(8.1, 4.2);
        head.closeSubpath();
        painter.fillPath(head, m_color);
        break;
    }
    }
}

} // namespace talvenor
