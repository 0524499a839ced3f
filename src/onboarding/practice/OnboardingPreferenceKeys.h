#pragma once

// Where onboarding keeps its position, in the shared store only.
namespace talvenor::onboardingkeys {

// The raw value of the step the user was last on; absent reads as 0, which names no step.
inline constexpr auto kCurrentStep = "Talvenor.onboardingCurrentStepV2";
// Set once onboarding has been finished; nothing ever clears it.
inline constexpr auto kCompleted = "Talvenor.onboardingCompletedV2";

} // namespace talvenor::onboardingkeys
