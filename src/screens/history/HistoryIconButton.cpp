/*
 * Paints an icon button itself instead of using the tool button's own drawing. The pointer and
 * enabled changes and setGlyph() ask for a repaint, and paintEvent() then picks colour and opacity
 * from the state it finds.
 */
#include "screens/history/HistoryIconButton.h"

#include <QEnterEvent>
#include <QPainter>

namespace talvenor {

HistoryIconButton::HistoryIconButton(HistoryPopoverGlyph glyph, QColor hoverColour, QWidget *parent)
    : QToolButton(parent)
    , m_glyph(glyph)
    , m_hoverColour(std::move(hoverColour))
{
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void HistoryIconButton::setGlyph(HistoryPopoverGlyph glyph)
{
    m_glyph = glyph;
    update();
}

void HistoryIconButton::enterEvent(QEnterEvent *event)
{
    m_isHovering = true;
    update();
    QToolButton::enterEvent(event);
}

void HistoryIconButton::leaveEvent(QEvent *event)
{
    m_isHovering = false;
    update();
    QToolButton::leaveEvent(event);
}

void HistoryIconButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QToolButton::changeEvent(event);
}

// The base paint is not called, so no frame or style background appears. Disabled wins over both
// hover and press. The 12-pixel glyph in the 20-pixel side starts at (20 - 12) / 2 = 4.
void HistoryIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor colour = isEnabled() && m_isHovering ? m_hoverColour : palette().color(QPalette::PlaceholderText);
    painter.setOpacity(!isEnabled() ? 0.45 : isDown() ? 0.75 : 1.0);
    const QPixmap glyph = renderHistoryPopoverGlyph(m_glyph, kGlyphSize, colour, devicePixelRatioF());
    const QPoint origin((width() - kGlyphSize) / 2, (height() - kGlyphSize) / 2);
    painter.drawPixmap(origin, glyph);
}

} // namespace talvenor
