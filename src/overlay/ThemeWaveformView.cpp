/*
 * Draws a level and a spectrum as a row of rounded bars. The setters store what to show and
 * request a repaint; paintEvent then passes the stored values to the static paint, which needs no
 * widget and can draw into any painter. sizeHint uses the same width formula as paint, so a view
 * of that size shows the row unnarrowed.
 */
#include "overlay/ThemeWaveformView.h"

#include "theme/ThemeWaveformBarLevels.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace talvenor {

ThemeWaveformView::ThemeWaveformView(ThemeWaveformTokens tokens, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_tokens(std::move(tokens))
    , m_color(color)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ThemeWaveformView::setFrame(float level, std::vector<float> spectrum)
{
    // An unchanged frame, such as repeated silence, costs no repaint.
    if (level == m_level && spectrum == m_spectrum)
        return;
    m_level = level;
    m_spectrum = std::move(spectrum);
    update();
}

void ThemeWaveformView::setAppearance(ThemeWaveformTokens tokens, QColor color)
{
    m_tokens = std::move(tokens);
    m_color = color;
    // The size hint follows from the tokens, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void ThemeWaveformView::paint(QPainter &painter, const QRectF &area, const ThemeWaveformTokens &tokens,
                              const QColor &color, float level, const std::vector<float> &spectrum)
{
    // A count of zero or less still gives one bar, which also keeps the number of gaps from going
    // negative.
    const int barCount = static_cast<int>(std::max<qint64>(1, tokens.barCount));
    const std::vector<float> levels = themeWaveformTokens::barLevels(spectrum, barCount, level);
    const double naturalWidth = barCount * tokens.barWidth + (barCount - 1) * tokens.barSpacing;
    // With 20 bars of width 3 and spacing 2 the row is 98 wide, so an area of 49 gives 0.5 and one
    // of 200 gives 1. A row without width skips the division.
    const double scale = naturalWidth > 0 ? std::min(std::max(area.width(), 0.0) / naturalWidth, 1.0) : 1.0;
    // A maximum below the minimum gives a range of 0: the bars then stay at the minimum height.
    const double range = std::max(tokens.minimumBarHeight, tokens.maximumBarHeight) - tokens.minimumBarHeight;
    const double radius = tokens.barWidth / 2;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Narrow the row about the centre of the area; heights stay as they are.
    painter.translate(area.center().x(), area.center().y());
    painter.scale(scale, 1.0);
    // One fill per bar: a whole row in one fill is enough spans for the raster engine to hand
    // it to its worker threads, waking them all thirty times a second for a few hundred pixels.
    QPainterPath bar;
    // The origin is now the area's centre, so the row starts half its width to the left.
    double x = -naturalWidth / 2;
    for (const float barLevel : levels) {
        const double height = tokens.minimumBarHeight + range * barLevel;
        bar.clear();
        bar.addRoundedRect(QRectF(x, -height / 2, tokens.barWidth, height), radius, radius);
        painter.drawPath(bar);
        x += tokens.barWidth + tokens.barSpacing;
    }
    painter.restore();
}

QSize ThemeWaveformView::sizeHint() const
{
    const int barCount = static_cast<int>(std::max<qint64>(1, m_tokens.barCount));
    const double width = barCount * m_tokens.barWidth + (barCount - 1) * m_tokens.barSpacing;
    const double height = std::max(m_tokens.minimumBarHeight, m_tokens.maximumBarHeight);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void ThemeWaveformView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_tokens, m_color, m_level, m_spectrum);
}

} // namespace talvenor
