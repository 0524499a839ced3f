/*
 * Draws a clickable colour swatch that repaints when its colour changes.
 */
#include "theme_editor/inspectors/ThemeColorWell.h"

#include <QPainter>

namespace talvenor {

ThemeColorWell::ThemeColorWell(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ThemeColorWell::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

QSize ThemeColorWell::sizeHint() const
{
    return QSize(kSwatchSize.width(), 28);
}

void ThemeColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.58);
    // The half-pixel inset keeps a 1 px outline sharp and inside the swatch. At height 28 the
    // frame starts at y = (28 - 20) / 2 + 0.5 = 4.5 and measures 43 × 19, so the stroke covers 44
    // × 20.
    const QRectF swatch(0.5, (height() - kSwatchSize.height()) / 2.0 + 0.5, kSwatchSize.width() - 1,
                        kSwatchSize.height() - 1);
    painter.setPen(QPen(palette().color(QPalette::Mid), hasFocus() ? 2.0 : 1.0));
    painter.setBrush(m_color);
    painter.drawRoundedRect(swatch, 4, 4);
}

} // namespace talvenor
