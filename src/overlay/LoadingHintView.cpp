/*
 * Stores a message with its theme and font, and paints it centred between two side margins. The
 * measured width decides at each paint between wrapped text and a single line.
 */
#include "overlay/LoadingHintView.h"

#include "overlay/CapsuleAccessibility.h"
#include "overlay/CapsuleText.h"

#include <QFontMetricsF>
#include <QPainter>

namespace talvenor {

LoadingHintView::LoadingHintView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("capsule-hint"));
    capsuleAccessibility::setRole(*this, QAccessible::StaticText);
}

void LoadingHintView::setFields(const QString &message, const ThemeDefinition &theme,
                                const std::optional<ThemeFontAsset> &fontAsset)
{
    m_message = message;
    m_theme = theme;
    m_fontAsset = fontAsset;
    setAccessibleName(message);
    update();
}

void LoadingHintView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(kSideSpace, 0, -kSideSpace, 0);
    const QFont font = capsuleText::font(m_theme, m_fontAsset);
    const QColor color = capsuleText::color(m_theme.capsule.content, m_theme, 0.9);
    // Measured with the same font that draws the text, or the choice would not match the result. A
    // message exactly as wide as the area still takes the single line.
    if (QFontMetricsF(font).horizontalAdvance(m_message) > area.width()) {
        // Longer than the widest capsule: wrapped, as the capsule grew to hold the lines.
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, m_message);
        return;
    }
    const capsuleText::FittedLine line = capsuleText::fit(m_message, font, area.width(), 1.0);
    capsuleText::drawLine(painter, QRectF(area.center().x() - line.width / 2, area.top(), line.width, area.height()),
                          line, color);
}

} // namespace talvenor
