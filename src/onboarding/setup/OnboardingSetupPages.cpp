#include "onboarding/setup/OnboardingSetupPages.h"

namespace talvenor {

QWidget *createOnboardingPermissionsPage(OnboardingPermissionsStep::Dependencies dependencies)
{
    return new OnboardingPermissionsStep(std::move(dependencies));
}

} // namespace talvenor
