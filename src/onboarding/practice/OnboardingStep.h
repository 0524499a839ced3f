#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace talvenor {

// The onboarding pages, in the order onboarding walks them. The raw values are stored.
enum class OnboardingStep {
    permissions = 1,
    microphone = 2,
    hotkey = 3,
    cleanup = 4,
    translation = 5,
    glossary = 6,
    completion = 7,
};

namespace onboardingStep {

inline constexpr std::array<OnboardingStep, 7> kAllCases{
    OnboardingStep::permissions, OnboardingStep::microphone, OnboardingStep::hotkey, OnboardingStep::cleanup,
    OnboardingStep::translation, OnboardingStep::glossary,   OnboardingStep::completion};

// Every step, permissions first and completion last: the list onboarding uses.
QList<OnboardingStep> allSteps();

int rawValue(OnboardingStep step);
// None for anything outside 1 to 7.
std::optional<OnboardingStep> fromRawValue(qint64 rawValue);

// "onboarding.step.<raw value>.title" and ".subtitle".
QString titleKey(OnboardingStep step);
QString subtitleKey(OnboardingStep step);

} // namespace onboardingStep
} // namespace talvenor
