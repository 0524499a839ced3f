/*
 * Animates a filled bar and, under several conditions at once, a highlight that crosses the filled
 * part again and again. Setters store their input and then pass through applyProgress for the fill
 * or sweepEnabledMayHaveChanged for the highlight, so the rules for each live in one place.
 * Activation starts the fill and a timer of the same length; when that timer fires the sweep may
 * begin. Each finished sweep starts the rest timer, which leads back to startSweep.
 */
#include "onboarding/window/OnboardingAnimatedProgressBar.h"

#include "onboarding/window/OnboardingMotion.h"
#include "platform/Clock.h"
#include "ui/AppPalette.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

#include <algorithm>

namespace talvenor {

OnboardingAnimatedProgressBar::OnboardingAnimatedProgressBar(Clock &clock, bool reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_fill(std::make_unique<OnboardingMotion>(clock))
    , m_sweep(std::make_unique<OnboardingMotion>(clock, OnboardingMotion::kLoopFrameInterval))
    , m_readyTimer(clock.createTimer(this))
    , m_restTimer(clock.createTimer(this))
    , m_reduceMotion(reduceMotion)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Every pixel is painted: a sweep frame repaints the bar alone, not the backdrop behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Readiness comes from this timer and not from the fill motion, so it also arrives under
    // reduce motion, where the fill jumps.
    connect(m_readyTimer.get(), &ClockTimer::timedOut, this, [this] {
        m_isReady = true;
        sweepEnabledMayHaveChanged();
    });
    connect(m_restTimer.get(), &ClockTimer::timedOut, this, &OnboardingAnimatedProgressBar::startSweep);
}

OnboardingAnimatedProgressBar::~OnboardingAnimatedProgressBar() = default;

bool OnboardingAnimatedProgressBar::isSweepEnabled() const
{
    return m_isActive && m_isReady && !m_isComplete && !m_reduceMotion && !m_isWindowClosed;
}

void OnboardingAnimatedProgressBar::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    // Stored even while inactive; applyProgress then does nothing, and the value is picked up on
    // activation.
    m_progress = progress;
    applyProgress();
}

void OnboardingAnimatedProgressBar::setSweepDuration(double seconds)
{
    // Read at the start of each sweep, so a running one keeps its pace.
    m_nextSweepDuration = seconds;
}

void OnboardingAnimatedProgressBar::setActive(bool isActive)
{
    if (isActive == m_isActive)
        return;
    m_isActive = isActive;
    enterProgress();
}

void OnboardingAnimatedProgressBar::setComplete(bool isComplete)
{
    m_isComplete = isComplete;
    sweepEnabledMayHaveChanged();
}

void OnboardingAnimatedProgressBar::setReduceMotion(bool reduceMotion)
{
    if (reduceMotion == m_reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    applyProgress();
    sweepEnabledMayHaveChanged();
}

void OnboardingAnimatedProgressBar::markWindowClosed()
{
    // Nothing clears this flag again, so isSweepEnabled stays false for the rest of the object's
    // life.
    m_isWindowClosed = true;
    resetHighlight();
    sweepEnabledMayHaveChanged();
}

void OnboardingAnimatedProgressBar::applyProgress()
{
    if (!m_isActive)
        return;
    // Only the target is clamped; m_progress keeps the value as given, which is what setProgress
    // compares against.
    const double target = std::clamp(m_progress, 0.0, 1.0);
    if (m_reduceMotion) {
        m_fill->stop();
        m_displayedProgress = target;
        update();
        return;
    }
    // A new target set during a fill continues from the width now shown instead of starting over.
    const double from = m_displayedProgress;
    m_fill->start(kFillDuration, [this, from, target](double t) {
        m_displayedProgress = from + (target - from) * OnboardingMotion::easeInOut(t);
        update();
    });
}

// Runs on both activation and deactivation. Readiness is withdrawn first, so the final call stops
// a sweep that is still running, and every activation waits the full fill time again.
void OnboardingAnimatedProgressBar::enterProgress()
{
    m_isReady = false;
    m_readyTimer->stop();
    if (m_isActive) {
        applyProgress();
        m_readyTimer->start(kFillDuration);
    }
    sweepEnabledMayHaveChanged();
}

void OnboardingAnimatedProgressBar::sweepEnabledMayHaveChanged()
{
    const bool enabled = isSweepEnabled();
    // Compares with the state last acted on, so calls that leave the combined condition unchanged
    // do not restart a sweep in progress.
    if (enabled == m_sweepsRunning)
        return;
    m_sweepsRunning = enabled;
    m_sweep->stop();
    m_restTimer->stop();
    resetHighlight();
    if (enabled)
        startSweep();
}

void OnboardingAnimatedProgressBar::startSweep()
{
    resetHighlight();
    const double seconds = m_nextSweepDuration;
    // The duration is fixed here for both the sweep and the rest after it: 0.9 seconds gives 900
    // ms of movement and 2000 - 900 = 1100 ms of rest.
    const auto duration = std::chrono::milliseconds(qRound64(seconds * 1000));
    m_showsHighlight = true;
    m_sweep->start(duration, [this, duration](double t) {
        // Only where the band was and where it is now: it enters and leaves outside the fill,
        // so the first frame and the last repaint nothing but what the band left behind.
        const QRect before = bandRect(m_sweepPhase);
        m_sweepPhase = t;
        // Both rectangles use the present fill width. If the fill is moving too, its own frames
        // repaint the whole bar, so no trace of an earlier width remains.
        if (const QRect changed = before.united(bandRect(t)); !changed.isEmpty())
            update(changed);
        if (t < 1.0)
            return;
        resetHighlight();
        // A sweep longer than the cycle rests not at all.
        m_restTimer->start(std::max(std::chrono::milliseconds(0), kSweepCycle - duration));
    });
}

void OnboardingAnimatedProgressBar::resetHighlight()
{
    // The rectangle has to be taken before the phase is cleared, since at phase 0 the band lies
    // outside the fill and there would be nothing to repaint.
    const QRect shown = m_showsHighlight ? bandRect(m_sweepPhase) : QRect();
    m_showsHighlight = false;
    m_sweepPhase = 0;
    if (!shown.isEmpty())
        update(shown);
}

// The band is a fifth of the fill and travels the fill's width plus its own. For a fill of 100 the
// band is 20 wide and starts at x = 120 * phase - 20: -20 at phase 0, 40 at 0.5 and 100 at 1.
QRectF OnboardingAnimatedProgressBar::band(double fillWidth, double phase, int height)
{
    const double highlightWidth = 0.2 * fillWidth;
    const double x = (fillWidth + highlightWidth) * phase - highlightWidth;
    return QRectF(x, 0, highlightWidth, height);
}

QRect OnboardingAnimatedProgressBar::bandRect(double phase) const
{
    // The band only ever shows on the filled part.
    const double fillWidth = width() * m_displayedProgress;
    return band(fillWidth, phase, height()).intersected(QRectF(0, 0, fillWidth, height())).toAlignedRect();
}

void OnboardingAnimatedProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Laid under the track so that the bar stays opaque, as its widget attribute promises, even if
    // the palette's Mid colour is translucent.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    const double fillWidth = width() * m_displayedProgress;
    if (fillWidth <= 0)
        return;
    const QRectF fill(0, 0, fillWidth, height());
    // Cuts off the parts of the highlight that reach past either end of the fill.
    painter.setClipRect(fill);
    painter.fillRect(fill, appPalette::brandSelection());
    if (!m_showsHighlight)
        return;
    const QRectF highlight = band(fillWidth, m_sweepPhase, height());
    QLinearGradient gradient(highlight.left(), 0, highlight.right(), 0);
    gradient.setColorAt(0, QColor(255, 255, 255, 0));
    gradient.setColorAt(0.5, QColor(255, 255, 255, int(0.45 * 255)));
    gradient.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(highlight, gradient);
}

} // namespace talvenor
