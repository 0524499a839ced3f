#pragma once

#include <QString>

#include <optional>

namespace talvenor {

// The three practice pages' takes.
enum class OnboardingPracticeKind { cleanup, translation, glossary };

// The message a practice page shows while a take cannot start yet.
struct OnboardingPracticePreparationState {
    std::optional<QString> feedbackKey; // a localisation key

    bool operator==(const OnboardingPracticePreparationState &) const = default;
};

} // namespace talvenor
