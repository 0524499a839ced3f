/*
 * Computes the figures a count-up shows at a given moment. The achievement decides which figures
 * take part and how long the count lasts; the display methods then scale the targets by an eased
 * fraction of `elapsed`, which the counter itself never moves.
 */
#include "onboarding/practice/OnboardingCompletionCounter.h"

#include "history/UsageStats.h"

#include <algorithm>

namespace talvenor {

namespace {

// Ease-out cubic over one figure's 0.8 s, starting `delay` seconds into the count.
double easedFraction(double elapsed, double delay)
{
    // In a comparison at 1.2 s the speed has a delay of 0.8 s, so its progress is 0.5 and the
    // fraction 1 - 0.125 = 0.875. The clamp holds a figure at 0 before its turn and at its target
    // afterwards.
    const double progress = std::clamp((elapsed - delay) / OnboardingCompletionCounter::kFigureSeconds, 0.0, 1.0);
    const double remaining = 1.0 - progress;
    return 1.0 - remaining * remaining * remaining;
}

} // namespace

OnboardingCompletionCounter OnboardingCompletionCounter::from(const UsageStats &stats)
{
    OnboardingCompletionCounter counter;
    counter.achievement = OnboardingCompletionAchievement::from(stats);
    using Kind = OnboardingCompletionAchievement::Kind;
    // Leaves `duration` at 0, which the presentation reads as a page without figures.
    if (counter.achievement.kind == Kind::none)
        return counter;
    counter.speed = stats.totalDurationSeconds > 0
                        ? double(stats.totalCharacters) * 60.0 / stats.totalDurationSeconds
                        : 0;
    if (counter.achievement.kind == Kind::comparison) {
        counter.duration = 2 * kFigureSeconds;
        counter.multiplier = stats.efficiencyMultiplier;
    } else {
        counter.duration = kFigureSeconds;
    }
    return counter;
}

QString OnboardingCompletionCounter::displayedSpeed() const
{
    // In the comparison the multiplier's count comes first.
    const double delay = achievement.kind == OnboardingCompletionAchievement::Kind::comparison ? kFigureSeconds : 0;
    return QString::asprintf("%.0f", speed * easedFraction(elapsed, delay));
}

QString OnboardingCompletionCounter::displayedMultiplier() const
{
    return QString::asprintf("%.1f", multiplier * easedFraction(elapsed, 0));
}

} // namespace talvenor
