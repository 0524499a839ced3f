/*
 * Creates each set-up page without a parent, moving its dependencies in; the caller must place or
 * delete the returned widget.
 */
#include "onboarding/setup/OnboardingSetupPages.h"

namespace talvenor {

QWidget *createOnboardingPermissionsPage(OnboardingPermissionsStep::Dependencies dependencies)
{
    return new OnboardingPermissionsStep(std::move(dependencies));
}

QWidget *createOnboardingMicrophonePage(OnboardingMicrophoneStep::Dependencies dependencies)
{
    return new OnboardingMicrophoneStep(std::move(dependencies));
}

} // namespace talvenor
