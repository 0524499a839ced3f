/*
 * Advances the completion page's count and reveal on one shared time line. A start hands out a
 * generation, ticks carrying it move the time forward, and the run goes inactive when the cycle is
 * full.
 */
#include "onboarding/practice/OnboardingCompletionPresentation.h"

#include <algorithm>
#include <cmath>

namespace talvenor {

namespace {

// After the count-up, the page reveals its parts in three beats before its buttons act.
constexpr double kRevealMilliseconds = 800 + 900 + 300;
constexpr double kWithoutFiguresMilliseconds = 1200;

} // namespace

double OnboardingCompletionPresentation::cycleMilliseconds() const
{
    // With figures, the cycle is 2800 ms for the speed alone (800 + 2000) and 3600 ms for a
    // comparison (1600 + 2000).
    if (counter.duration == 0)
        return kWithoutFiguresMilliseconds;
    return 1000 * counter.duration + kRevealMilliseconds;
}

std::optional<int> OnboardingCompletionPresentation::start(bool reduceMotion)
{
    // Raised even when nothing is left to animate, so ticks of an earlier start are refused either
    // way.
    ++generation;
    isActive = false;
    isCancelled = false;
    if (reduceMotion) {
        counter.elapsed = counter.duration;
        elapsedMilliseconds = cycleMilliseconds();
    }
    if (elapsedMilliseconds >= cycleMilliseconds())
        return std::nullopt;
    isActive = true;
    return generation;
}

void OnboardingCompletionPresentation::tick(int tickGeneration, double elapsedSeconds)
{
    if (!std::isfinite(elapsedSeconds) || tickGeneration != generation || !isActive || isCancelled)
        return;
    // Time never runs backwards: after a stop at 1500 ms, a new start's tick at 0.5 s leaves it at
    // 1500 ms.
    elapsedMilliseconds = std::min(cycleMilliseconds(), std::max(elapsedMilliseconds, elapsedSeconds * 1000));
    const double elapsed = elapsedMilliseconds / 1000;
    if (std::isfinite(elapsed))
        counter.elapsed = std::min(counter.duration, std::max(counter.elapsed, elapsed));
    if (elapsedMilliseconds >= cycleMilliseconds())
        isActive = false;
}

} // namespace talvenor
