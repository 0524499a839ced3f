/*
 * Draws a small themed capsule with a live waveform and fades it with the presentation's
 * visibility. The presentation supplies the theme record, the audio level and the signals. A theme
 * change resizes the widget and places the waveform again, while a visibility change drives the
 * opacity effect. The widget itself is not hidden here; at opacity 0 it still takes its room in
 * the layout.
 */
#include "onboarding/practice/OnboardingPracticeCapsule.h"

#include "onboarding/practice/OnboardingPracticeCapsulePresentation.h"
#include "overlay/RecordingWaveformContent.h"
#include "theme/ThemeSurfaceView.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>

#include <cmath>

namespace talvenor {

OnboardingPracticeCapsule::OnboardingPracticeCapsule(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_dependencies(std::move(dependencies))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Held by reference and read again on every paint and theme change, so the presentation must
    // outlive this widget.
    OnboardingPracticeCapsulePresentation &presentation = m_dependencies.presentation;
    const ThemeDefinition &theme = presentation.record().definition;
    m_waveform = new RecordingWaveformContent(presentation.audioLevel(), false, theme.waveform,
                                              m_dependencies.waveformColor(theme), this);

    m_opacity = new QGraphicsOpacityEffect(this);
    // Starts transparent, so a presentation that is already visible fades in from 0.
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(kFadeMilliseconds);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);

    connect(&presentation, &OnboardingPracticeCapsulePresentation::recordChanged, this,
            &OnboardingPracticeCapsule::applyTheme);
    connect(&presentation, &OnboardingPracticeCapsulePresentation::visibilityChanged, this,
            &OnboardingPracticeCapsule::applyVisibility);
    // The signals report only later changes, so the present theme and visibility are applied once
    // by hand.
    applyTheme();
    applyVisibility(presentation.isVisible());
}

double OnboardingPracticeCapsule::opacity() const
{
    return m_opacity->opacity();
}

QRectF OnboardingPracticeCapsule::surfaceRect() const
{
    const ThemeDefinition &theme = m_dependencies.presentation.record().definition;
    QRectF surface(0, 0, theme.capsuleSize.width, theme.capsuleSize.height);
    surface.moveCenter(QRectF(rect()).center());
    return surface;
}

void OnboardingPracticeCapsule::applyTheme()
{
    const ThemeDefinition &theme = m_dependencies.presentation.record().definition;
    m_waveform->setAppearance(theme.waveform, m_dependencies.waveformColor(theme));
    // Rounded up so that a fractional theme height is not cut off: 35.5 becomes 36. The width is
    // left to the parent.
    setFixedHeight(static_cast<int>(std::ceil(theme.capsuleSize.height)));
    // A new theme can change the insets but not the height, and then no resize event would place
    // the waveform.
    placeWaveform();
    update();
}

void OnboardingPracticeCapsule::placeWaveform()
{
    const ThemeDefinition &theme = m_dependencies.presentation.record().definition;
    const ThemeInsets &insets = theme.capsule.contentInsets;
    // The aligned rectangle rounds outwards to whole pixels, so the waveform never gets less than
    // the inset area.
    m_waveform->setGeometry(
        surfaceRect().adjusted(insets.leading, insets.top, -insets.trailing, -insets.bottom).toAlignedRect());
}

void OnboardingPracticeCapsule::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeWaveform();
}

void OnboardingPracticeCapsule::paintEvent(QPaintEvent *)
{
    // The capsule's own themed body, as the recording capsule draws it, under the waveform.
    const ThemeRecord &record = m_dependencies.presentation.record();
    // Built anew from the current record on each paint, so a theme change needs only an
    // `update()`.
    ThemeSurfaceView view;
    view.theme = record.definition;
    view.surface = record.definition.capsule;
    view.assets = record.assets;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    view.paint(painter, surfaceRect());
}

void OnboardingPracticeCapsule::applyVisibility(bool visible)
{
    // Continuous animations follow the miniature's visibility.
    m_waveform->setAnimationsEnabled(visible);
    // The name is cleared because a transparent widget still counts as shown to accessibility
    // tools.
    setAccessibleName(visible ? QStringLiteral("practice-capsule") : QString());
    const double target = visible ? 1.0 : 0.0;
    m_fade->stop();
    if (m_dependencies.reduceMotion) {
        m_opacity->setOpacity(target);
        return;
    }
    // Starts from the opacity reached so far, so a reversal does not jump: a fade-in stopped at
    // 0.4 goes from 0.4 to 0, again over the full 200 ms.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(target);
    m_fade->start();
}

} // namespace talvenor
