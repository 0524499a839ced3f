#pragma once

namespace talvenor {

class PreferenceStore;

class OnboardingCoordinator {
public:
    static constexpr auto kOnboardingCompletedKey = "Talvenor.onboardingCompletedV2";

    // Read afresh at every decision; no side effects.
    static bool isOnboardingCompleted(const PreferenceStore &store);
};

} // namespace talvenor
