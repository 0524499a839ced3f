#include "onboarding/practice/OnboardingEntranceRun.h"

#include "platform/Clock.h"

namespace talvenor {

OnboardingEntranceRun::OnboardingEntranceRun(Clock &clock, Steps steps)
    : m_steps(std::move(steps))
    , m_pause(clock.createTimer())
    , m_isFinished(false)
{
    QObject::connect(m_pause.get(), &ClockTimer::timedOut, m_pause.get(), [this] { applyFrom(m_nextIndex); });
}

void OnboardingEntranceRun::start()
{
    if (!m_isFinished && !m_pause->isActive() && m_nextIndex == 0)
        applyFrom(0);
}

void OnboardingEntranceRun::cancel()
{
    if (m_isFinished)
        return;
    m_pause->stop();
    finish(/*interrupted=*/true);
}

void OnboardingEntranceRun::applyFrom(qsizetype index)
{
    for (; index < m_steps.sequence.size(); ++index) {
        const OnboardingEntrancePhase phase = m_steps.sequence.at(index);
        if (m_steps.ownsPage() && !m_steps.isWindowClosed())
            m_steps.apply(phase);
        // Applying a phase can end the run (the view going away cancels it).
        if (m_isFinished)
            return;
        const auto pause = onboardingEntrance::pauseAfter(phase);
        if (pause.count() > 0) {
            m_nextIndex = index + 1;
            m_pause->start(pause, ClockTimer::Mode::SingleShot);
            return;
        }
    }
    finish(/*interrupted=*/false);
}

void OnboardingEntranceRun::finish(bool interrupted)
{
    m_isFinished = true;
    // Another run or a tap has taken the page over: its own run settles the flags.
    if (!m_steps.ownsPage())
        return;
    if (interrupted && !m_steps.isWindowClosed())
        m_steps.apply(m_steps.restingPhase);
    m_steps.release();
}

} // namespace talvenor
