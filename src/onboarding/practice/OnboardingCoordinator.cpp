#include "onboarding/practice/OnboardingCoordinator.h"

#include "platform/PreferenceStore.h"

namespace talvenor {

bool OnboardingCoordinator::isOnboardingCompleted(const PreferenceStore &store)
{
    return store.value(QLatin1String(kOnboardingCompletedKey), false).toBool();
}

} // namespace talvenor
