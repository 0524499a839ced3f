/*
 * Builds the two instruction lines as ordered segments, text keys and hotkey places, for toggle or
 * hold mode.
 */
#include "onboarding/practice/OnboardingPracticeInstructionPolicy.h"

namespace talvenor {

std::array<OnboardingPracticeInstructionPolicy::Line, 2> OnboardingPracticeInstructionPolicy::instruction() const
{
    using S = Segment;
    if (mode == RecordingHotkeyInteractionMode::toggle) {
        return {Line{S::text(QStringLiteral("onboarding.practice.toggle.before")), S::hotkey(),
                     S::text(QStringLiteral("onboarding.practice.toggle.start"))},
                Line{S::text(QStringLiteral("onboarding.practice.toggle.between")), S::hotkey(),
                     S::text(QStringLiteral("onboarding.practice.toggle.after"))}};
    }
    // Every mode other than toggle gets the hold wording. Its first line ends with the keycaps, so
    // it has two segments where the other lines have three.
    return {Line{S::text(QStringLiteral("onboarding.practice.hold.before")), S::hotkey()},
            Line{S::text(QStringLiteral("onboarding.practice.hold.after")), S::hotkey(),
                 S::text(QStringLiteral("onboarding.practice.hold.finish"))}};
}

} // namespace talvenor
