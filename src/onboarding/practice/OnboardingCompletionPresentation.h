#pragma once

#include "onboarding/practice/OnboardingCompletionCounter.h"

#include <optional>

namespace talvenor {

// The completion page's clock: runs the count-up and then the reveal time before the page's
// buttons act (2.0 s after the figures, 1.2 s in all without them). Its values only ever grow,
// so a page shown again continues where it was instead of replaying. The page starts it when it
// appears and ticks it with the seconds since then; a tick of an older start, a tick after the
// page cancelled, and a time that is not finite are ignored. Plain view state; main thread.
struct OnboardingCompletionPresentation {
    OnboardingCompletionCounter counter;
    double elapsedMilliseconds = 0; // capped at the cycle length
    int generation = 0;
    bool isActive = false;
    bool isCancelled = false; // the page stopped it; it never becomes interactive

    explicit OnboardingCompletionPresentation(OnboardingCompletionCounter counter = {})
        : counter(std::move(counter))
    {
    }

    double cycleMilliseconds() const;

    // The new generation to tick with, or none when there is nothing left to animate (reduce
    // motion, or a run that already finished).
    std::optional<int> start(bool reduceMotion);
    void tick(int tickGeneration, double elapsedSeconds);

    // Whether the reveal is over, so that the page's buttons may act.
    bool hasFinishedReveal() const { return elapsedMilliseconds >= cycleMilliseconds() && !isCancelled; }
};

} // namespace talvenor
