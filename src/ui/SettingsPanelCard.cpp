/*
 * Stacks widgets in a vertical layout and paints the card's background beneath them. Colours are
 * looked up from the widget on each paint, not stored.
 */
#include "ui/SettingsPanelCard.h"

#include "ui/AppPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace talvenor {

SettingsPanelCard::SettingsPanelCard(QMargins contentInsets, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(contentInsets);
    m_layout->setSpacing(kSpacing);
    // Vertically, Maximum makes the size hint the upper limit, so a card does not stretch in a
    // tall page.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void SettingsPanelCard::addWidget(QWidget *widget)
{
    m_layout->addWidget(widget);
}

void SettingsPanelCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke sits inside the edge.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, kCornerRadius, kCornerRadius);
    // The fill comes first so that the outline drawn next stays fully visible over it.
    painter.fillPath(path, appPalette::textBackground(*this));
    painter.setPen(QPen(appPalette::separator(*this), 1));
    painter.drawPath(path);
}

} // namespace talvenor
