#include "result_panel/ThemeResultPanelButton.h"

#include "result_panel/ResultPanelLayout.h"
#include "theme/ThemeActionBorderRing.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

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

double ThemeResultPanelButton::borderWidth() const
{
    return m_borderEnabled ? std::max(0.0, m_borderWidth) : 0;
}

QSize ThemeResultPanelButton::sizeHint() const
{
    // The ring fills a margin of the border width around the label area, so the outer size stays
    // 30 high and at least 90 wide whatever the border.
    const int border = int(std::ceil(borderWidth()));
    int width = fontMetrics().horizontalAdvance(text()) + 2 * kHorizontalPadding;
    if (!icon().isNull())
        width += kIconSize + kIconGap;
    return {std::max(width, kMinimumButtonWidth - 2 * border) + 2 * border, kButtonHeight};
}

void ThemeResultPanelButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(!isEnabled() ? 0.45 : isDown() ? 0.82 : 1.0);
    // The label area sits inside a margin of the border width, which the ring fills.
    const double border = borderWidth();
    const QRectF inner = QRectF(rect()).adjusted(border, border, -border, -border);
    const QColor background = resultPanelLayout::themeColor(m_colors.background, m_palette);
    if (border > 0) {
        // One device pixel of overlap under an opaque fill, so no seam shows between ring and fill.
        const double seam = background.alphaF() > 0 ? 1 / std::max(1.0, devicePixelRatioF()) : 0;
        painter.fillPath(ThemeActionBorderRing{.borderWidth = border, .seamOverlap = seam}.path(inner),
                         resultPanelLayout::themeColor(m_colors.border, m_palette));
    }
    const QPainterPath shape = themeCapsulePath(inner);
    painter.fillPath(shape, background);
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
