#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace talvenor {

// The soft shadow under a rounded rectangle, blurred once for each size and then kept. A widget
// that paints it behind itself costs one image copy per repaint, where a graphics effect blurs
// the whole widget again each time anything over it moves (a drifting backdrop, a sweep).
class CachedDropShadow {
public:
    CachedDropShadow(QColor colour, qreal blurRadius, QPointF offset, qreal cornerRadius);

    // The room the shadow needs around the shape, on each side.
    QMargins margins() const;
    // Paints the shadow of the rounded rectangle `shape` (in the painter's coordinates), never
    // inside the shape itself.
    void paint(QPainter &painter, const QRectF &shape);

private:
    QImage render(QSize shapeSize) const;

    QColor m_colour;
    qreal m_blurRadius;
    QPointF m_offset;
    qreal m_cornerRadius;
    QImage m_image; // the shadow of the last size asked for, margins included
    QSize m_imageShapeSize;
};

} // namespace talvenor
