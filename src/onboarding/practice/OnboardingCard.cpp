#include "onboarding/practice/OnboardingCard.h"

#include <QPainter>
#include <QPainterPath>

namespace talvenor {

OnboardingCard::OnboardingCard(QWidget *parent)
    : QWidget(parent)
    // Its room, 24 beside and 38 above and below (the blur and the drop), fits inside the preview
    // column's insets on the set-up pages (32 beside, 48 above and below).
    , m_shadow(QColor(0, 0, 0, int(0.26 * 255)), 24, QPointF(0, 14), kCornerRadius)
{
    setContentsMargins(m_shadow.margins());
}

QMargins OnboardingCard::shadowMargins() const
{
    return m_shadow.margins();
}

void OnboardingCard::paintBody(QPainter &, const QRectF &)
{
}

void OnboardingCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).marginsRemoved(QMarginsF(m_shadow.margins()));
    m_shadow.paint(painter, body);
    QPainterPath outline;
    outline.addRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(outline, Qt::white);
    painter.save();
    painter.setClipPath(outline);
    paintBody(painter, body);
    painter.restore();
    painter.setPen(QPen(QColor(255, 255, 255, int(0.35 * 255)), 1));
    painter.drawPath(outline);
}

} // namespace talvenor
