#pragma once

#include "onboarding/practice/OnboardingCompletionAchievement.h"

#include <QString>

namespace talvenor {

struct UsageStats;

// The completion page's count-up: the figures to reach and how far the count has run. In the
// comparison the multiplier counts up over the first 0.8 s and the speed over the next 0.8 s;
// alone, the speed takes the first 0.8 s. Both ease out (cubic).
struct OnboardingCompletionCounter {
    static constexpr double kFigureSeconds = 0.8;

    OnboardingCompletionAchievement achievement;
    double multiplier = 0; // `comparison` only
    double speed = 0;      // characters per minute
    double duration = 0;   // seconds: 0.8 speed only, 1.6 comparison, 0 none
    double elapsed = 0;    // seconds, 0 up to `duration`

    static OnboardingCompletionCounter from(const UsageStats &stats);

    // The speed as the count shows it now, "%.0f".
    QString displayedSpeed() const;
    // The multiplier as the count shows it now, "%.1f".
    QString displayedMultiplier() const;

    bool operator==(const OnboardingCompletionCounter &) const = default;
};

} // namespace talvenor
