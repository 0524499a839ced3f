/*
 * Fades a viewport's old look out over its new content by painting a grabbed pixmap with falling
 * opacity. captureBefore must run before the content changes and fadeToNewContent after it.
 * m_before links the two: when it is null, because motion is reduced or the viewport was hidden,
 * the second call does nothing.
 */
#include "theme_editor/editor/ThemeInspectorSelectionFade.h"

#include "platform/MotionPreferences.h"

#include <QPainter>
#include <QVariantAnimation>

namespace talvenor {

ThemeInspectorSelectionFade::ThemeInspectorSelectionFade(QWidget &viewport, const MotionPreferences &motion)
    : QWidget(&viewport)
    , m_viewport(viewport)
    , m_motion(motion)
    , m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("theme-editor-inspector-fade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    m_fade->setObjectName(QStringLiteral("inspector-selection-fade"));
    m_fade->setDuration(kDurationMilliseconds);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        update();
    });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        hide();
        m_before = QPixmap();
    });
}

void ThemeInspectorSelectionFade::captureBefore()
{
    // Stopping early does not emit finished, so the hiding and clearing are done by hand. The
    // overlay must be hidden before the grab, or a half-faded old picture would end up in the new
    // one.
    m_fade->stop();
    hide();
    m_before = QPixmap();
    if (m_motion.reduceMotion() || !m_viewport.isVisible())
        return;
    m_before = m_viewport.grab();
}

void ThemeInspectorSelectionFade::fadeToNewContent()
{
    if (m_before.isNull())
        return;
    setGeometry(m_viewport.rect());
    m_opacity = 1;
    show();
    raise();
    m_fade->start();
}

bool ThemeInspectorSelectionFade::isFading() const
{
    return m_fade->state() == QAbstractAnimation::Running;
}

void ThemeInspectorSelectionFade::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(0, 0, m_before);
}

} // namespace talvenor
