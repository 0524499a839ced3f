/*
 * Ties a page's time on screen to the engine's selected kind. One flag pairs the two calls, so a
 * repeated appearance or disappearance does nothing.
 */
#include "onboarding/pages/OnboardingPracticeKindSelection.h"

#include "onboarding/practice/OnboardingPracticeService.h"

namespace talvenor {

OnboardingPracticeKindSelection::OnboardingPracticeKindSelection(OnboardingPracticeService &practice,
                                                                 OnboardingPracticeKind kind,
                                                                 std::function<void()> beforeSelecting)
    : m_practice(practice)
    , m_kind(kind)
    , m_beforeSelecting(std::move(beforeSelecting))
{
}

void OnboardingPracticeKindSelection::pageAppeared()
{
    if (m_isOnScreen)
        return;
    // Set before the callback and the engine run, so that a nested pageAppeared from either of
    // them returns at once.
    m_isOnScreen = true;
    if (m_beforeSelecting)
        m_beforeSelecting();
    m_practice.selectKind(m_kind);
}

void OnboardingPracticeKindSelection::pageDisappeared()
{
    if (!m_isOnScreen)
        return;
    m_isOnScreen = false;
    if (m_practice.selectedKind() == m_kind)
        m_practice.selectKind(std::nullopt);
}

} // namespace talvenor
