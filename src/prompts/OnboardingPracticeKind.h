#pragma once

namespace talvenor {

// The practice takes of onboarding; the microphone check is not one of them.
enum class OnboardingPracticeKind { cleanup, translation, glossary };

} // namespace talvenor
