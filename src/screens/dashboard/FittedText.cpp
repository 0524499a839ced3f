#include "screens/dashboard/FittedText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace talvenor {

FittedText::FittedText(const QFont &font, double minimumScale, QWidget *parent)
    : QWidget(parent)
    , m_font(font)
    , m_minimumScale(minimumScale)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FittedText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void FittedText::setColour(const std::optional<QColor> &colour)
{
    m_colour = colour;
    update();
}

void FittedText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QFont FittedText::fittedFont(int width) const
{
    const double natural = QFontMetricsF(m_font).horizontalAdvance(m_text);
    if (natural <= width || natural <= 0)
        return m_font;
    QFont shrunk = m_font;
    shrunk.setPointSizeF(m_font.pointSizeF() * std::max(m_minimumScale, double(width) / natural));
    return shrunk;
}

QSize FittedText::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))) + 1, int(std::ceil(metrics.height())));
}

QSize FittedText::minimumSizeHint() const
{
    return QSize(int(sizeHint().width() * m_minimumScale) / 2, sizeHint().height());
}

void FittedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = fittedFont(width());
    painter.setFont(font);
    painter.setPen(m_colour.value_or(palette().color(QPalette::WindowText)));
    const QString shown = QFontMetrics(font).elidedText(m_text, Qt::ElideRight, width());
    painter.drawText(rect(), int(m_alignment) | Qt::TextSingleLine, shown);
}

} // namespace talvenor
