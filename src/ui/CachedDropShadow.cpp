/*
 * Renders a blurred shadow into an image once per shape size and draws that image on later paints.
 * paint() asks render() for a new image only when the rounded size differs from the stored one;
 * colour, blur, offset and corner radius are set in the constructor alone, so the size is the
 * whole cache key. Both methods use margins(), which keeps the image and its position on screen in
 * step.
 */
#include "ui/CachedDropShadow.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace talvenor {

CachedDropShadow::CachedDropShadow(QColor colour, qreal blurRadius, QPointF offset, qreal cornerRadius)
    : m_colour(colour)
    , m_blurRadius(blurRadius)
    , m_offset(offset)
    , m_cornerRadius(cornerRadius)
{
}

QMargins CachedDropShadow::margins() const
{
    // Rounded up so that no blurred edge is cut. A blur of 12.5 with offset (0, 4) gives 13 left
    // and right and 17 above and below: the offset counts on both sides, whatever its sign.
    const int blur = int(std::ceil(m_blurRadius));
    const int dx = int(std::ceil(std::abs(m_offset.x())));
    const int dy = int(std::ceil(std::abs(m_offset.y())));
    return {blur + dx, blur + dy, blur + dx, blur + dy};
}

QImage CachedDropShadow::render(QSize shapeSize) const
{
    QImage shape(shapeSize, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is read below.
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(shapeSize)), m_cornerRadius, m_cornerRadius);
    }
    // The effect's own blur, run once on an off-screen scene.
    QGraphicsScene scene;
    // The scene owns the item and the item takes over the effect, so both go when the scene does.
    QGraphicsPixmapItem *item = scene.addPixmap(QPixmap::fromImage(shape));
    auto *effect = new QGraphicsDropShadowEffect;
    effect->setColor(m_colour);
    effect->setBlurRadius(m_blurRadius);
    effect->setOffset(m_offset);
    item->setGraphicsEffect(effect);
    const QMargins room = margins();
    QImage shadow(shapeSize.grownBy(room), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    QPainter painter(&shadow);
    // Source and target have equal size, so nothing is scaled; starting at the negative margins
    // puts the shape's corner at (left, top) in the image.
    scene.render(&painter, QRectF(shadow.rect()),
                 QRectF(-room.left(), -room.top(), shadow.width(), shadow.height()));
    return shadow;
}

void CachedDropShadow::paint(QPainter &painter, const QRectF &shape)
{
    const QSize shapeSize = shape.size().toSize();
    if (shapeSize.isEmpty())
        return;
    if (m_image.isNull() || m_imageShapeSize != shapeSize) {
        m_image = render(shapeSize);
        m_imageShapeSize = shapeSize;
    }
    const QMargins room = margins();
    QPainterPath outside;
    outside.addRect(shape.adjusted(-room.left(), -room.top(), room.right(), room.bottom()));
    QPainterPath inside;
    inside.addRoundedRect(shape, m_cornerRadius, m_cornerRadius);
    painter.save();
    // The image also holds the black shape itself, so the clip leaves only the ring around it.
    // Intersecting keeps a clip the caller has set.
    painter.setClipPath(outside.subtracted(inside), Qt::IntersectClip);
    painter.drawImage(shape.topLeft() - QPointF(room.left(), room.top()), m_image);
    painter.restore();
}

} // namespace talvenor
