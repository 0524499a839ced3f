#pragma once

#include "prompts/OnboardingPracticeKind.h"

#include <functional>

namespace talvenor {

class OnboardingPracticeService;

// A practice page's hold on the engine's practice kind: it selects its kind when it comes on
// screen and, when it leaves, lets go only while its own kind is still the selected one, so a
// page that already took over is left alone.
class OnboardingPracticeKindSelection {
public:
    // `beforeSelecting` runs each time, right before the kind is selected.
    OnboardingPracticeKindSelection(OnboardingPracticeService &practice, OnboardingPracticeKind kind,
                                    std::function<void()> beforeSelecting = {});

    void pageAppeared();
    void pageDisappeared();

private:
    OnboardingPracticeService &m_practice;
    OnboardingPracticeKind m_kind;
    std::function<void()> m_beforeSelecting;
    bool m_isOnScreen = false;
};

} // namespace talvenor
