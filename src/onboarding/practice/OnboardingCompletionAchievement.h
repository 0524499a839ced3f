#pragma once

#include <QString>

namespace talvenor {

struct UsageStats;

// What the completion page can honestly claim from the usage statistics: the speaking speed in
// characters per minute, and the speed-up over typing when there is one; no figures when the
// statistics cannot carry them (nothing spoken, a broken duration or multiplier).
struct OnboardingCompletionAchievement {
    enum class Kind { none, speedOnly, comparison };

    Kind kind = Kind::none;
    QString multiplier;          // "%.1f"; `comparison` only
    QString charactersPerMinute; // "%.0f"; `speedOnly` and `comparison`

    static OnboardingCompletionAchievement none() { return {}; }
    static OnboardingCompletionAchievement speedOnly(QString charactersPerMinute);
    static OnboardingCompletionAchievement comparison(QString multiplier, QString charactersPerMinute);
    static OnboardingCompletionAchievement from(const UsageStats &stats);

    bool operator==(const OnboardingCompletionAchievement &) const = default;
};

} // namespace talvenor
