#pragma once

#include "onboarding/practice/OnboardingStep.h"

#include <QList>

#include <chrono>

namespace talvenor {

// The looks of the onboarding frame while a page enters. `complete` is where every ordinary page
// rests and `completion` where the completion page rests; the others are held for a fixed time.
enum class OnboardingEntrancePhase { retracting, headerAppearing, complete, headerDisappearing, expanding, completion };

namespace onboardingEntrance {

// How long a phase is held once applied; zero for the two resting phases.
std::chrono::milliseconds pauseAfter(OnboardingEntrancePhase phase);

OnboardingEntrancePhase restingPhase(OnboardingStep step);

// The phases that take the frame from `current` to the resting phase of `target`. Entering the
// completion page expands the frame; leaving it retracts it first when it was fully expanded; an
// ordinary page change (both pages rest in `complete`) and reduce motion go straight to rest.
QList<OnboardingEntrancePhase> sequence(OnboardingEntrancePhase current, OnboardingStep target, bool reduceMotion);

} // namespace onboardingEntrance
} // namespace talvenor
