#pragma once

#include "onboarding/practice/OnboardingEntrancePhase.h"

#include <QList>

#include <functional>
#include <memory>

namespace talvenor {

class Clock;
class ClockTimer;

// One entrance transition: applies its phases in order, holding each for its pause on the given
// clock. A run cancelled during a pause jumps to the resting phase, provided it still owns the
// page; whether it does is asked afresh before every phase and at the end, since a tap can move
// the page between phases. Destroying a run drops it without a word to anyone: by then the view
// that `apply` writes to may be half gone, so a view that goes away while its frame should still
// settle cancels first. Main thread; it never blocks: pauses are timers.
class OnboardingEntranceRun {
public:
    struct Steps {
        QList<OnboardingEntrancePhase> sequence;
        OnboardingEntrancePhase restingPhase = OnboardingEntrancePhase::complete;
        // Whether this run's transition and step are still the coordinator's.
        std::function<bool()> ownsPage;
        std::function<bool()> isWindowClosed;
        std::function<void(OnboardingEntrancePhase)> apply;
        // Called once at the end while the run still owns the page: hands the page back.
        std::function<void()> release;
    };

    // A run that has nothing to do: already finished.
    OnboardingEntranceRun() = default;
    OnboardingEntranceRun(Clock &clock, Steps steps);
    ~OnboardingEntranceRun() = default;
    OnboardingEntranceRun(const OnboardingEntranceRun &) = delete;
    OnboardingEntranceRun &operator=(const OnboardingEntranceRun &) = delete;

    // Applies the first phase and goes on from there.
    void start();
    // Stops at once; does nothing once the run has finished.
    void cancel();
    bool isFinished() const { return m_isFinished; }

private:
    void applyFrom(qsizetype index);
    void finish(bool interrupted);

    Steps m_steps;
    std::unique_ptr<ClockTimer> m_pause;
    qsizetype m_nextIndex = 0;
    bool m_isFinished = true;
};

} // namespace talvenor
