#include "result_panel/ResultActivityIndicator.h"

#include <QPainter>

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
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = std::min(width(), height()) / 2.0;
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < kSpokeCount; ++i) {
        QColor spoke = m_color;
        // The newest spoke is the strongest; the others trail off behind it.
        const int age = (m_step - i + kSpokeCount) % kSpokeCount;
        spoke.setAlphaF(float(m_color.alphaF() * (1.0 - age / double(kSpokeCount) * 0.8)));
        painter.setPen(QPen(spoke, std::max(1.5, radius / 4), Qt::SolidLine, Qt::RoundCap));
        const double angle = 2 * M_PI * i / kSpokeCount;
        painter.drawLine(QPointF(std::sin(angle), -std::cos(angle)) * radius * 0.45,
                         QPointF(std::sin(angle), -std::cos(angle)) * radius * 0.9);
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
