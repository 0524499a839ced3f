/*
 * Turns usage statistics into the figures the completion page may claim. Zero characters, or a
 * duration, speed or multiplier that is not positive and finite, yields no figures at all.
 * Otherwise the multiplier decides whether the speed stands alone or beside the comparison.
 */
#include "onboarding/practice/OnboardingCompletionAchievement.h"

#include "history/UsageStats.h"

#include <cmath>

namespace talvenor {

namespace {

bool isPositiveFinite(double value)
{
    return std::isfinite(value) && value > 0;
}

} // namespace

OnboardingCompletionAchievement OnboardingCompletionAchievement::speedOnly(QString charactersPerMinute)
{
    return {.kind = Kind::speedOnly, .multiplier = {}, .charactersPerMinute = std::move(charactersPerMinute)};
}

OnboardingCompletionAchievement OnboardingCompletionAchievement::comparison(QString multiplier,
                                                                            QString charactersPerMinute)
{
    return {.kind = Kind::comparison,
            .multiplier = std::move(multiplier),
            .charactersPerMinute = std::move(charactersPerMinute)};
}

OnboardingCompletionAchievement OnboardingCompletionAchievement::from(const UsageStats &stats)
{
    if (stats.totalCharacters <= 0 || !isPositiveFinite(stats.totalDurationSeconds))
        return none();
    // 300 characters in 90 seconds give 200 per minute. A very small duration can push the
    // quotient to infinity, so the result is checked again below.
    const double speed = double(stats.totalCharacters) * 60.0 / stats.totalDurationSeconds;
    if (!isPositiveFinite(speed) || !isPositiveFinite(stats.efficiencyMultiplier))
        return none();
    const QString charactersPerMinute = QString::asprintf("%.0f", speed);
    // A multiplier of 2.5 gives the comparison "2.5"; 0.8 would claim a slowdown, so only the
    // speed is kept.
    if (stats.efficiencyMultiplier >= 1)
        return comparison(QString::asprintf("%.1f", stats.efficiencyMultiplier), charactersPerMinute);
    return speedOnly(charactersPerMinute);
}

} // namespace talvenor
