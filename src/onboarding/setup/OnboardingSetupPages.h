#pragma once

#include "onboarding/setup/OnboardingMicrophoneStep.h"
#include "onboarding/setup/OnboardingPermissionsStep.h"

class QWidget;

namespace talvenor {

// The onboarding window places the set-up pages through these; each page owns its polling and
// starts or stops it as it is shown or hidden.
QWidget *createOnboardingPermissionsPage(OnboardingPermissionsStep::Dependencies dependencies);
QWidget *createOnboardingMicrophonePage(OnboardingMicrophoneStep::Dependencies dependencies);

} // namespace talvenor
