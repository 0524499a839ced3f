/*
 * Draws one line of text fitted to the widget's width and can animate a change of text as a
 * vertical roll. setText() keeps the old text and restarts the animation, whose steps merely
 * request repaints; paintEvent() reads the progress and draws one text or two. Fitting starts from
 * the unshrunk m_font at each paint, so the text grows back when the widget widens.
 */
#include "screens/dashboard/FittedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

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
    // An unchanged text returns here, so setting the same value again starts no roll.
    if (text == m_text)
        return;
    if (m_rollsOnChange && isVisible() && !m_text.isEmpty()) {
        if (!m_roll) {
            m_roll = new QVariantAnimation(this);
            m_roll->setDuration(280);
            m_roll->setStartValue(0.0);
            m_roll->setEndValue(1.0);
            m_roll->setEasingCurve(QEasingCurve::OutCubic);
            connect(m_roll, &QVariantAnimation::valueChanged, this, [this] { update(); });
        }
        m_leavingText = m_text;
        // start() has no effect on a running animation, so it is stopped first; a second change
        // within the 280 ms then rolls from the beginning.
        m_roll->stop();
        m_roll->start();
    }
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

bool FittedText::isRolling() const
{
    return m_roll && m_roll->state() == QAbstractAnimation::Running;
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
    return fittedFont(m_text, width);
}

QFont FittedText::fittedFont(const QString &text, int width) const
{
    const double natural = QFontMetricsF(m_font).horizontalAdvance(text);
    if (natural <= width || natural <= 0)
        return m_font;
    QFont shrunk = m_font;
    // A text 200 wide in a width of 150 asks for 0.75; with a minimum of 0.8 it stays 160 wide and
    // paintEvent() elides it.
    shrunk.setPointSizeF(m_font.pointSizeF() * std::max(m_minimumScale, double(width) / natural));
    return shrunk;
}

QSize FittedText::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    // Rounding up and adding 1 keeps a text given exactly this width from counting as too wide and
    // shrinking.
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))) + 1, int(std::ceil(metrics.height())));
}

QSize FittedText::minimumSizeHint() const
{
    // Half the width at the smallest scale: a hint of 101 at 0.6 gives 60, then 30. A layout may
    // thus squeeze the text into its ellipsis.
    return QSize(int(sizeHint().width() * m_minimumScale) / 2, sizeHint().height());
}

void FittedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor colour = m_colour.value_or(palette().color(QPalette::WindowText));
    const auto draw = [&](const QString &text, double offset, double opacity) {
        const QFont font = fittedFont(text, width());
        painter.setFont(font);
        QColor faded = colour;
        faded.setAlphaF(float(colour.alphaF() * opacity));
        painter.setPen(faded);
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, width());
        painter.drawText(QRectF(rect()).translated(0, offset), int(m_alignment) | Qt::TextSingleLine, shown);
    };
    if (!isRolling()) {
        draw(m_text, 0, 1);
        return;
    }
    const double progress = m_roll->currentValue().toDouble();
    painter.setClipRect(rect());
    // At progress 0.25 and height 20 the old text sits 5 up at opacity 0.75 and the new one 15
    // down at 0.25, so they stay one height apart.
    draw(m_leavingText, -progress * height(), 1 - progress);
    draw(m_text, (1 - progress) * height(), progress);
}

} // namespace talvenor
