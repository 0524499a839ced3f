#pragma once

#include <functional>

namespace talvenor {

class PreferenceStore;

// The one rule every route into the program follows: until onboarding is complete, a route
// (the hotkey, the floating widget, a menu entry, an opened theme package) leads to the
// onboarding window instead of where it was going. A program without an onboarding window
// (no `showOnboarding`) has nothing to wait for. A small value: its owners each hold a copy.
// Main thread only.
class OnboardingGate {
public:
    OnboardingGate(const PreferenceStore &shared, std::function<void()> showOnboarding);

    // Whether the program has an onboarding window at all.
    bool isOffered() const { return static_cast<bool>(m_showOnboarding); }
    // Completed, or not offered by this program.
    bool isCompleted() const;
    // Whether the route may go on; when it may not, the onboarding window has come forward in
    // its place.
    [[nodiscard]] bool admits() const;
    // The onboarding window, when the program has one.
    void showOnboarding() const;

private:
    const PreferenceStore *m_shared;
    std::function<void()> m_showOnboarding;
};

} // namespace talvenor
