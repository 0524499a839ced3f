#include "onboarding/setup/MicrophoneLevelMeter.h"

#include "ui/AppPalette.h"

#include <QPainter>

#include <algorithm>

namespace talvenor {

MicrophoneLevelMeter::MicrophoneLevelMeter(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("microphone-level-meter"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MicrophoneLevelMeter::setLitSegmentCount(int count)
{
    count = std::clamp(count, 0, kSegmentCount);
    if (count == m_lit)
        return;
    m_lit = count;
    update();
}

QSize MicrophoneLevelMeter::sizeHint() const
{
    return {320, 70};
}

QSize MicrophoneLevelMeter::minimumSizeHint() const
{
    return {kSegmentCount * 4 + (kSegmentCount - 1) * kSpacing, 70};
}

void MicrophoneLevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal segmentWidth = (width() - (kSegmentCount - 1) * kSpacing) / qreal(kSegmentCount);
    const qreal top = (height() - kSegmentHeight) / 2.0;
    const QColor unlit(128, 128, 128, 46);
    for (int index = 0; index < kSegmentCount; ++index) {
        const QRectF segment(index * (segmentWidth + kSpacing), top, segmentWidth, kSegmentHeight);
        painter.setBrush(index < m_lit ? appPalette::brandSelection() : unlit);
        const qreal radius = std::min(segment.width(), segment.height()) / 2;
        painter.drawRoundedRect(segment, radius, radius);
    }
}

} // namespace talvenor
