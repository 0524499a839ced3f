/*
 * Works out a control's look from its state and palette and moves the shown look towards it.
 * follow either starts the ease or switches at once; during an ease, showAt blends m_from and
 * m_target into m_shown on each tick and asks the control to repaint.
 */
#include "theme_editor/controls/ThemeEditorChromeAnimation.h"

#include "platform/MotionPreferences.h"

#include <QVariantAnimation>
#include <QWidget>

namespace talvenor {

namespace chrome = themeEditorFieldChrome;

namespace {

// Both colours are converted to RGB first so that their channels can be blended one by one. Alpha
// is blended too, so a border can fade in from transparent.
QColor mix(const QColor &from, const QColor &to, double progress)
{
    const auto blend = [progress](float a, float b) { return float(a + (b - a) * progress); };
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(blend(a.redF(), b.redF()), blend(a.greenF(), b.greenF()), blend(a.blueF(), b.blueF()),
                            blend(a.alphaF(), b.alphaF()));
}

bool operator==(const chrome::State &a, const chrome::State &b)
{
    return a.isEnabled == b.isEnabled && a.isHovered == b.isHovered && a.isFocused == b.isFocused
        && a.isWindowActive == b.isWindowActive;
}

} // namespace

ThemeEditorChromeAnimation::ThemeEditorChromeAnimation(QWidget &control, const MotionPreferences &motion)
    : QObject(&control)
    , m_control(control)
    , m_motion(motion)
    , m_ease(new QVariantAnimation(this))
{
    m_ease->setObjectName(QStringLiteral("field-chrome-ease"));
    m_ease->setDuration(kDurationMilliseconds);
    m_ease->setEasingCurve(QEasingCurve::OutCubic);
    m_ease->setStartValue(0.0);
    m_ease->setEndValue(1.0);
    connect(m_ease, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { showAt(value.toDouble()); });
}

void ThemeEditorChromeAnimation::follow(const chrome::State &state, const QPalette &palette)
{
    const chrome::Look target = chrome::look(state, palette);
    // Without an earlier state this is false, so the first look appears without easing. A hover
    // change that arrives together with an enabled or activation change also switches at once.
    const bool pointerOrFocusMoved = m_state && m_state->isEnabled == state.isEnabled
        && m_state->isWindowActive == state.isWindowActive
        && (m_state->isHovered != state.isHovered || m_state->isFocused != state.isFocused);
    // The looks are compared as well as the states, because a palette change can alter the colours
    // while the state stays the same.
    const bool sameLook = m_state && *m_state == state && m_target.background == target.background
        && m_target.foreground == target.foreground && m_target.border == target.border
        && m_target.borderWidth == target.borderWidth;
    m_state = state;
    if (sameLook)
        return;
    m_target = target;
    m_ease->stop();
    if (pointerOrFocusMoved && !m_motion.reduceMotion() && m_control.isVisible()) {
        // Starting from the look on screen, not from the old target, keeps a reversal halfway
        // through an ease from jumping.
        m_from = m_shown;
        m_ease->start();
        return;
    }
    m_shown = target;
    m_control.update();
}

void ThemeEditorChromeAnimation::showAt(double progress)
{
    m_shown.background = mix(m_from.background, m_target.background, progress);
    m_shown.foreground = mix(m_from.foreground, m_target.foreground, progress);
    m_shown.border = mix(m_from.border, m_target.border, progress);
    m_shown.borderWidth = m_from.borderWidth + (m_target.borderWidth - m_from.borderWidth) * progress;
    m_control.update();
}

} // namespace talvenor
