#include "result_panel/ThemeResultPanelButton.h"

#include "result_panel/ResultPanelLayout.h"

#include <QPainter>
#include <QPainterPath>

namespace talvenor {

namespace {
constexpr int kButtonHeight = 28;
constexpr int kHorizontalPadding = 12;
constexpr int kIconGap = 5;
constexpr int kIconSize = 16;
} // namespace

void ThemeResultPanelButton::setLook(const ThemeActionColors &colors, const ThemeDefinition &theme, const QFont &font)
{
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
    return {width, kButtonHeight};
}

void ThemeResultPanelButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    QColor background = resultPanelLayout::themeColor(m_colors.background, m_palette);
    if (isEnabled() && (underMouse() || isDown()))
        background = background.lighter(isDown() ? 90 : 120);
    painter.fillPath(shape, background);
    if (m_borderEnabled && m_borderWidth > 0)
        painter.strokePath(shape, QPen(resultPanelLayout::themeColor(m_colors.border, m_palette), m_borderWidth));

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
