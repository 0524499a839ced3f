/*
 * Draws an icon centred in a fixed frame and enlarges it smoothly while the pointer is over it.
 * Enter and leave events go through setHovered(), which restarts a single animation; its values
 * land in m_scale, schedule a repaint and emit drawnShapeChanged(). paintEvent() and drawnShape()
 * read the same m_scale and iconBounds() and scale about the same centre, so the outline given to
 * a listener follows the picture. A change to the geometry of one has to be made in the other too.
 */
#include "app/FloatingWidgetContent.h"

#include "ui/OpaquePixelRegion.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QVariantAnimation>

#include <array>

namespace talvenor {

namespace {
constexpr std::chrono::milliseconds kHoverAnimation{150};
} // namespace

FloatingWidgetContent::FloatingWidgetContent(QWidget *parent, QIcon icon)
    : QWidget(parent)
    , m_icon(icon.isNull() ? QGuiApplication::windowIcon() : std::move(icon))
    , m_scaleAnimation(new QVariantAnimation(this))
{
    setFixedSize(kFrameSize, kFrameSize);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    m_scaleAnimation->setDuration(int(kHoverAnimation.count()));
    m_scaleAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // m_scale is set before the signal goes out, so a slot that calls drawnShape() gets the
    // outline for the new scale.
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toDouble();
        update();
        Q_EMIT drawnShapeChanged();
    });
}

void FloatingWidgetContent::setHovered(bool hovered)
{
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    m_scaleAnimation->stop();
    // Starting from the current scale avoids a jump when the pointer leaves mid-growth: at 1.05
    // the icon shrinks from 1.05, not from 1.08.
    m_scaleAnimation->setStartValue(m_scale);
    m_scaleAnimation->setEndValue(hovered ? kHoverScale : 1.0);
    m_scaleAnimation->start();
}

void FloatingWidgetContent::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void FloatingWidgetContent::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void FloatingWidgetContent::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    // The last transform applies to points first: centre to the origin, scale, then back. The
    // icon's left edge at 2 moves to 20 - 18 * 1.08 = 0.56 at full hover, still inside the frame.
    painter.translate(centre);
    painter.scale(m_scale, m_scale);
    painter.translate(-centre);
    const QRectF bounds = iconBounds();
    if (m_icon.isNull()) {
        paintFallbackIcon(painter, bounds);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QPixmap pixmap = m_icon.pixmap(QSize(kIconSize, kIconSize), ratio);
    // The source rectangle is in the pixmap's own pixels, up to 72 by 72 at a ratio of 2, while
    // bounds stays 36 points wide.
    painter.drawPixmap(bounds, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
}

QRectF FloatingWidgetContent::iconBounds() const
{
    const QPointF centre = QRectF(rect()).center();
    return {centre.x() - kIconSize / 2.0, centre.y() - kIconSize / 2.0, kIconSize, kIconSize};
}

QPainterPath FloatingWidgetContent::drawnShape() const
{
    const QRectF bounds = iconBounds();
    QPainterPath shape;
    if (m_icon.isNull()) {
        shape.addEllipse(bounds);
    } else {
        // An icon is seldom the full square (rounded corners, a circle): its own pixels say
        // where it is. Half-covered edge pixels count, so the outline keeps the icon's size.
        const QImage image = m_icon.pixmap(QSize(kIconSize, kIconSize), 1.0).toImage().scaled(kIconSize, kIconSize);
        // At ratio 1.0 one image pixel is one point, so the region only needs moving from (0, 0)
        // to the icon's corner at (2, 2).
        shape.addRegion(opaquePixelRegion(image));
        shape.translate(bounds.topLeft());
    }
    const QPointF centre = QRectF(rect()).center();
    QTransform scaling;
    scaling.translate(centre.x(), centre.y());
    scaling.scale(m_scale, m_scale);
    scaling.translate(-centre.x(), -centre.y());
    return scaling.map(shape);
}

// A grey disc under a white waveform disc: the stand-in when the program has no icon.
void FloatingWidgetContent::paintFallbackIcon(QPainter &painter, const QRectF &bounds) const
{
    const QColor grey = QColor::fromRgbF(0.12f, 0.12f, 0.12f, 0.9f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(grey);
    painter.drawEllipse(bounds);

    // The glyph: a 20-point white disc with the waveform's bars cut out of it.
    const double glyphSize = 20;
    const QRectF glyph(bounds.center().x() - glyphSize / 2, bounds.center().y() - glyphSize / 2, glyphSize, glyphSize);
    QPainterPath disc;
    disc.addEllipse(glyph);
    QPainterPath bars;
    constexpr std::array<double, 5> kBarHeights{0.25, 0.5, 0.75, 0.5, 0.25};
    const double barWidth = 1.6;
    const double step = 3.0;
    // With the centre at 20 the bars start at 13.2, 16.2, 19.2, 22.2 and 25.2; the last ends at
    // 26.8, which leaves 6.8 on both sides.
    const double firstX = glyph.center().x() - step * 2 - barWidth / 2;
    for (std::size_t i = 0; i < kBarHeights.size(); ++i) {
        const double height = glyphSize * kBarHeights[i];
        bars.addRoundedRect(QRectF(firstX + step * double(i), glyph.center().y() - height / 2, barWidth, height),
                            barWidth / 2, barWidth / 2);
    }
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.8f));
    painter.drawPath(disc.subtracted(bars));
}

} // namespace talvenor
