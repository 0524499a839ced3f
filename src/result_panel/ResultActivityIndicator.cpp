#include "result_panel/ResultActivityIndicator.h"

#include <QPainter>

#include <array>
#include <cmath>

namespace talvenor {

namespace {
constexpr int kSpokeCount = 8;
} // namespace

ResultActivityIndicator::ResultActivityIndicator(int diameter, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn.setInterval(1000 / kSpokeCount);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokeCount;
        update();
    });
}

void ResultActivityIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ResultActivityIndicator::paintEvent(QPaintEvent *)
{
    // How bright each spoke is, by its distance behind the bright one.
    static constexpr std::array<double, kSpokeCount> kFade{1.0, 0.84, 0.68, 0.52, 0.4, 0.3, 0.22, 0.16};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = std::min(width(), height()) / 16.0;
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    for (int spoke = 0; spoke < kSpokeCount; ++spoke) {
        QColor color = m_color;
        color.setAlphaF(float(m_color.alphaF() * kFade[std::size_t((spoke - m_step + kSpokeCount) % kSpokeCount)]));
        painter.save();
        painter.rotate(spoke * 45.0);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(-1, -5.25 - 2.5, 2, 5), 1, 1);
        painter.restore();
    }
}

void ResultActivityIndicator::showEvent(QShowEvent *event)
{
    m_turn.start();
    QWidget::showEvent(event);
}

void ResultActivityIndicator::hideEvent(QHideEvent *event)
{
    m_turn.stop();
    QWidget::hideEvent(event);
}

} // namespace talvenor
