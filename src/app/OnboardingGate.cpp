/*
 * Asks for completion anew on each call and caches nothing, so copies of a gate over one store
 * agree.
 */
#include "app/OnboardingGate.h"

#include "onboarding/practice/OnboardingCoordinator.h"

namespace talvenor {

// Keeps the store's address, so the store must outlive every copy.
OnboardingGate::OnboardingGate(const PreferenceStore &shared, std::function<void()> showOnboarding)
    : m_shared(&shared)
    , m_showOnboarding(std::move(showOnboarding))
{
}

bool OnboardingGate::isCompleted() const
{
    return !isOffered() || OnboardingCoordinator::isOnboardingCompleted(*m_shared);
}

bool OnboardingGate::admits() const
{
    if (isCompleted())
        return true;
    // Never empty here: without a callback, isCompleted() has already returned true.
    m_showOnboarding();
    return false;
}

void OnboardingGate::showOnboarding() const
{
    if (m_showOnboarding)
        m_showOnboarding();
}

} // namespace talvenor
