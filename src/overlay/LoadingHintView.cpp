#include "overlay/LoadingHintView.h"

#include "overlay/CapsuleAccessibility.h"
#include "overlay/CapsuleText.h"

#include <QPainter>

namespace talvenor {

LoadingHintView::LoadingHintView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("capsule-hint"));
    capsuleAccessibility::setRole(*this, QAccessible::StaticText);
}

void LoadingHintView::setFields(const QString &message, const ThemeDefinition &theme,
                                const std::optional<ThemeFontAsset> &fontAsset)
{
    m_message = message;
    m_theme = theme;
    m_fontAsset = fontAsset;
    setAccessibleName(message);
    update();
}

void LoadingHintView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(kSideSpace, 0, -kSideSpace, 0);
    const capsuleText::FittedLine line =
        capsuleText::fit(m_message, capsuleText::font(m_theme, m_fontAsset), area.width(), 1.0);
    capsuleText::drawLine(painter, QRectF(area.center().x() - line.width / 2, area.top(), line.width, area.height()),
                          line, capsuleText::color(m_theme.capsule.content, m_theme, 0.9));
}

} // namespace talvenor
