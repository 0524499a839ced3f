/*
 * Animates a window's opacity with two timers: the step timer moves it along a curve computed from
 * elapsed time, and the end timer sets the final value and runs the completion. setOpacity() stops
 * the movement, but during a fade-out leaves the end timer running so that the completion still
 * comes.
 */
#include "overlay/WindowOpacityFade.h"

#include "platform/Clock.h"

#include <QWidget>

#include <algorithm>
#include <utility>

namespace talvenor {

WindowOpacityFade::WindowOpacityFade(QWidget &window, Clock &clock, std::function<bool()> animates, QObject *parent)
    : QObject(parent)
    , m_window(&window)
    , m_clock(clock)
    , m_animates(std::move(animates))
    , m_stepTimer(clock.createTimer(this))
    , m_endTimer(clock.createTimer(this))
{
    connect(m_stepTimer.get(), &ClockTimer::timedOut, this, &WindowOpacityFade::step);
    connect(m_endTimer.get(), &ClockTimer::timedOut, this, [this] {
        // A fade whose opacity was set meanwhile keeps that opacity.
        const bool wasMoving = m_stepTimer->isActive();
        m_stepTimer->stop();
        if (m_window && wasMoving)
            m_window->setWindowOpacity(m_to);
        // Emptied before the call, so that a completion may start another fade-out without losing
        // the new callback.
        if (auto completion = std::exchange(m_completion, nullptr))
            completion();
    });
}

WindowOpacityFade::~WindowOpacityFade() = default;

void WindowOpacityFade::fadeIn()
{
    m_isFadingIn = true;
    m_from = kFadeInStart;
    m_to = 1;
    if (!m_animates || !m_animates()) {
        setOpacity(1);
        return;
    }
    // Comes before the timers start, because setOpacity() stops both here.
    setOpacity(kFadeInStart);
    m_start = m_clock.monotonicNow();
    m_stepTimer->start(kStepInterval, ClockTimer::Mode::Repeating);
    m_endTimer->start(kDuration);
}

void WindowOpacityFade::fadeOut(std::function<void()> completion)
{
    m_isFadingIn = false;
    m_completion = std::move(completion);
    if (!m_animates || !m_animates()) {
        setOpacity(0);
        // setOpacity() leaves this timer alone in a fade-out. It must stop before the completion
        // runs, which may start a fade of its own.
        m_endTimer->stop();
        if (auto done = std::exchange(m_completion, nullptr))
            done();
        return;
    }
    // Starting from the current opacity avoids a jump when a fade-in is cut short.
    m_from = opacity();
    m_to = 0;
    m_start = m_clock.monotonicNow();
    m_stepTimer->start(kStepInterval, ClockTimer::Mode::Repeating);
    m_endTimer->start(kDuration);
}

void WindowOpacityFade::setOpacity(double opacity)
{
    m_stepTimer->stop();
    if (m_isFadingIn)
        m_endTimer->stop();
    if (m_window)
        m_window->setWindowOpacity(opacity);
}

double WindowOpacityFade::opacity() const
{
    return m_window ? m_window->windowOpacity() : 0;
}

void WindowOpacityFade::step()
{
    if (!m_window)
        return;
    const double elapsed = std::chrono::duration<double>(m_clock.monotonicNow() - m_start).count();
    const double t = std::clamp(elapsed / std::chrono::duration<double>(kDuration).count(), 0.0, 1.0);
    // Ease-out going in (fast, then settling), ease-in going out (slow, then quick).
    const double eased = m_isFadingIn ? 1 - (1 - t) * (1 - t) : t * t;
    // At 75 ms t is 0.5: a fade-in stands at 0.01 + 0.99 * 0.75 = 0.7525, a fade-out from 1 at
    // 0.75.
    m_window->setWindowOpacity(m_from + (m_to - m_from) * eased);
    if (t >= 1)
        m_stepTimer->stop();
}

} // namespace talvenor
