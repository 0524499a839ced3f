/*
 * Paints one line of rotating text and slides between two messages. setMessageKey() keeps the old
 * and new keys and starts the animation, whose ticks move m_progress from 0 to 1 and request a
 * repaint; paintEvent() derives both offsets and opacities from that one number.
 */
#include "overlay/AIWaitRotatingText.h"

#include "core/LanguageManager.h"
#include "overlay/CapsuleAccessibility.h"
#include "overlay/CapsuleText.h"

#include <QPainter>
#include <QVariantAnimation>

namespace talvenor {

namespace {

constexpr int kRotationMilliseconds = 200;
constexpr double kRotatingMinimumScale = 0.5;

} // namespace

AIWaitRotatingText::AIWaitRotatingText(QWidget *parent)
    : QWidget(parent)
    , m_transition(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("capsule-wait-message"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    capsuleAccessibility::setRole(*this, QAccessible::StaticText);
    m_transition->setDuration(kRotationMilliseconds);
    m_transition->setEasingCurve(QEasingCurve::InOutQuad);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    connect(m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        update();
    });
}

void AIWaitRotatingText::setMessageKey(const QString &key, bool reduceMotion)
{
    // The same key again only follows a change of interface language.
    const QString text = localizedString(key);
    setAccessibleName(text);
    setToolTip(text);
    if (key == m_key) {
        update();
        return;
    }
    // A key that arrives mid-slide makes the half-shown text the outgoing one and starts again
    // from 0; the text before it is dropped at once.
    m_previousKey = m_key;
    m_key = key;
    m_transition->stop();
    if (reduceMotion || m_previousKey.isEmpty() || !isVisible()) {
        m_progress = 1;
        m_previousKey.clear();
    } else {
        m_progress = 0;
        m_transition->start();
    }
    update();
}

void AIWaitRotatingText::setAppearance(const QFont &font, const QColor &color)
{
    if (font == m_font && color == m_color)
        return;
    m_font = font;
    m_color = color;
    update();
}

void AIWaitRotatingText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At progress 0.25 the old text sits at -1.25 with opacity 0.75, and the new one at 3.75 with
    // opacity 0.25.
    if (m_progress < 1 && !m_previousKey.isEmpty())
        paintText(painter, m_previousKey, -kSlideDistance * m_progress, 1 - m_progress);
    paintText(painter, m_key, kSlideDistance * (1 - m_progress), m_progress);
}

void AIWaitRotatingText::paintText(QPainter &painter, const QString &key, double offset, double opacity)
{
    // The text is looked up and fitted on each paint, so a language change or a resize needs only
    // a repaint.
    const capsuleText::FittedLine line =
        capsuleText::fit(localizedString(key), m_font, width(), kRotatingMinimumScale);
    painter.save();
    painter.setOpacity(opacity);
    capsuleText::drawLine(painter, QRectF(width() / 2.0 - line.width / 2, offset, line.width, height()), line, m_color);
    painter.restore();
}

} // namespace talvenor
