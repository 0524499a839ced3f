#include "result_panel/ThemeResultPanelButton.h"

#include "result_panel/ResultPanelLayout.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace talvenor {

namespace {
constexpr int kButtonHeight = 30;
constexpr int kMinimumButtonWidth = 90;
constexpr int kHorizontalPadding = 12;
constexpr int kIconGap = 5;
constexpr int kIconSize = 16;
} // namespace

void ThemeResultPanelButton::setLook(const ThemeActionColors &colors, const ThemeDefinition &theme, const QFont &font)
{
    // Entering and leaving repaint the button, for its hover tint.
    setAttribute(Qt::WA_Hover);
    m_colors = colors;
    m_palette = theme.palette;
    m_borderEnabled = theme.actions.borderEnabled;
    m_borderWidth = theme.actions.borderWidth;
    setFont(font);
    updateGeometry();
    update();
}

QSize ThemeResultPanelButton::sizeHint() const
{
    int width = fontMetrics().horizontalAdvance(text()) + 2 * kHorizontalPadding;
    if (!icon().isNull())
        width += kIconSize + kIconGap;
    return {std::max(width, kMinimumButtonWidth), kButtonHeight};
}

void ThemeResultPanelButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(!isEnabled() ? 0.45 : isDown() ? 0.82 : 1.0);
    // The ring takes the outer border width, so a bordered button keeps its outer size.
    const double border = m_borderEnabled ? std::max(0.0, m_borderWidth) : 0;
    const QRectF outer = QRectF(rect());
    const QRectF inner = outer.adjusted(border, border, -border, -border);
    if (border > 0) {
        QPainterPath ring;
        ring.addRoundedRect(outer, outer.height() / 2, outer.height() / 2);
        ring.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
        ring.setFillRule(Qt::OddEvenFill);
        painter.fillPath(ring, resultPanelLayout::themeColor(m_colors.border, m_palette));
    }
    QPainterPath shape;
    shape.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    painter.fillPath(shape, resultPanelLayout::themeColor(m_colors.background, m_palette));
    if (isEnabled() && underMouse())
        painter.fillPath(shape, resultPanelLayout::themeColor(m_colors.content, m_palette, 0.08));

    const QColor content = resultPanelLayout::themeColor(m_colors.content, m_palette);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int iconWidth = icon().isNull() ? 0 : kIconSize + kIconGap;
    int x = (width() - textWidth - iconWidth) / 2;
    if (!icon().isNull()) {
        icon().paint(&painter, QRect(x, (height() - kIconSize) / 2, kIconSize, kIconSize));
        x += iconWidth;
    }
    painter.setPen(content);
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace talvenor
