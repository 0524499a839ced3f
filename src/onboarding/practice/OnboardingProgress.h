#pragma once

#include "onboarding/practice/OnboardingStep.h"

#include <QList>

namespace talvenor {

class PreferenceStore;

// The onboarding position as it outlives the process: the step last shown and whether onboarding
// was ever finished. Every caller passes the shared store. Main thread for the writes.
namespace onboardingProgress {

// The stored completion flag; false when absent or not a Boolean. No side effects.
bool isCompleted(const PreferenceStore &store);
// The flag first, then the completion step as the position, so that a reader that sees the
// position 7 also sees the flag.
void markCompleted(PreferenceStore &store);

// The stored position's raw value; 0 when absent or not a number.
qint64 storedStepValue(const PreferenceStore &store);
void writeCurrentStep(PreferenceStore &store, OnboardingStep step);

// The step an onboarding window opens at. An unfinished onboarding resumes at the stored step when
// `steps` holds it, writing nothing; a finished one shown again, or a position that names no step,
// starts over at permissions and stores that (unless it is stored already).
OnboardingStep restoreStartStep(PreferenceStore &store, const QList<OnboardingStep> &steps);

} // namespace onboardingProgress
} // namespace talvenor
