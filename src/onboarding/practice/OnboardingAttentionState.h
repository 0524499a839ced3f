#pragma once

namespace talvenor {

// The pulse of the onboarding attention button; a pulse of an older generation is ignored.
struct OnboardingAttentionState {
    int generation = 0;
    bool isActive = false;

    bool operator==(const OnboardingAttentionState &) const = default;
};

} // namespace talvenor
