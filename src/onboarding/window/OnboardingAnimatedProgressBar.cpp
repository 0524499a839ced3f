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
    m_isWindowClosed = true;
    resetHighlight();
    sweepEnabledMayHaveChanged();
}

void OnboardingAnimatedProgressBar::applyProgress()
{
    if (!m_isActive)
        return;
    const double target = std::clamp(m_progress, 0.0, 1.0);
    if (m_reduceMotion) {
        m_fill->stop();
        m_displayedProgress = target;
        update();
        return;
    }
    const double from = m_displayedProgress;
    m_fill->start(kFillDuration, [this, from, target](double t) {
        m_displayedProgress = from + (target - from) * OnboardingMotion::easeInOut(t);
        update();
    });
}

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
    const auto duration = std::chrono::milliseconds(qRound64(seconds * 1000));
    m_showsHighlight = true;
    m_sweep->start(duration, [this, duration](double t) {
        m_sweepPhase = t;
        // The band only ever crosses the filled part.
        update(QRect(0, 0, int(std::ceil(width() * m_displayedProgress)), height()));
        if (t < 1.0)
            return;
        resetHighlight();
        // A sweep longer than the cycle rests not at all.
        m_restTimer->start(std::max(std::chrono::milliseconds(0), kSweepCycle - duration));
    });
}

void OnboardingAnimatedProgressBar::resetHighlight()
{
    m_showsHighlight = false;
    m_sweepPhase = 0;
    update();
}

void OnboardingAnimatedProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    const double fillWidth = width() * m_displayedProgress;
    if (fillWidth <= 0)
        return;
    const QRectF fill(0, 0, fillWidth, height());
    painter.setClipRect(fill);
    painter.fillRect(fill, appPalette::brandSelection());
    if (!m_showsHighlight)
        return;
    const double highlightWidth = 0.2 * fillWidth;
    const double x = (fillWidth + highlightWidth) * m_sweepPhase - highlightWidth;
    QLinearGradient gradient(x, 0, x + highlightWidth, 0);
    gradient.setColorAt(0, QColor(255, 255, 255, 0));
    gradient.setColorAt(0.5, QColor(255, 255, 255, int(0.45 * 255)));
    gradient.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(QRectF(x, 0, highlightWidth, height()), gradient);
}

} // namespace talvenor
