#include "onboarding/window/OnboardingMotion.h"

#include <algorithm>
#include <cmath>

namespace talvenor {

OnboardingMotion::OnboardingMotion(Clock &clock, std::chrono::milliseconds frameInterval, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_timer(clock.createTimer(this))
    , m_frameInterval(std::max(frameInterval, std::chrono::milliseconds(1)))
{
    connect(m_timer.get(), &ClockTimer::timedOut, this, &OnboardingMotion::tick);
}

void OnboardingMotion::start(std::chrono::milliseconds duration, std::function<void(double)> frame)
{
    m_startedAt = m_clock.monotonicNow();
    m_duration = duration;
    m_frame = std::move(frame);
    if (m_duration.count() <= 0) {
        stop();
        m_frame(1.0);
        return;
    }
    m_frame(0.0);
    scheduleNextFrame();
}

void OnboardingMotion::scheduleNextFrame()
{
    // Frames fall on one grid of the clock, the same for every motion of this pace, so parts
    // that move at the same time (the progress bar's highlight and the Continue button's band)
    // are repainted together: one wake-up and one flush instead of one each. The last frame
    // lands exactly at the end, so a motion lasts its duration and not up to a frame more.
    using std::chrono::milliseconds;
    const MonotonicTime now = m_clock.monotonicNow();
    const auto elapsed = std::chrono::duration_cast<milliseconds>(now - m_startedAt);
    const auto sinceEpoch = std::chrono::duration_cast<milliseconds>(now.time_since_epoch());
    const milliseconds toGrid = m_frameInterval - sinceEpoch % m_frameInterval;
    m_timer->start(std::clamp(std::min(m_duration - elapsed, toGrid), milliseconds(1), m_frameInterval));
}

void OnboardingMotion::stop()
{
    m_timer->stop();
}

bool OnboardingMotion::isRunning() const
{
    return m_timer->isActive();
}

double OnboardingMotion::easeInOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

void OnboardingMotion::tick()
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.monotonicNow() - m_startedAt);
    const double progress = std::min(1.0, double(elapsed.count()) / double(m_duration.count()));
    if (progress < 1.0)
        scheduleNextFrame();
    // The callback may start the motion anew; it runs last for that reason.
    m_frame(progress);
}

} // namespace talvenor
