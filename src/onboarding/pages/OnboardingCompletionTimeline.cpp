/*
 * Turns the presentation's elapsed milliseconds into opacities, placement and offset for the
 * page's parts. Nothing is stored between calls, so a resumed or skipped-ahead presentation needs
 * no catching up.
 */
#include "onboarding/pages/OnboardingCompletionTimeline.h"

#include <algorithm>

namespace talvenor {

bool OnboardingCompletionTimeline::hasAchievement() const
{
    return m_presentation.counter.achievement.kind != OnboardingCompletionAchievement::Kind::none;
}

// Halfway through, 150 ms after the start, t is 0.5 and the opacity is already 1 − 0.125 = 0.875.
double OnboardingCompletionTimeline::fade(double elapsedMilliseconds, double startMilliseconds)
{
    const double t = (elapsedMilliseconds - startMilliseconds) / kFadeMilliseconds;
    if (t <= 0)
        return 0;
    const double remaining = 1 - std::min(t, 1.0);
    return 1 - remaining * remaining * remaining;
}

double OnboardingCompletionTimeline::tileOpacity(int tile) const
{
    // The 800 equals the block's delay plus its glide (250 + 550), so changing either constant
    // means changing it here too, or the tiles no longer start as the block settles.
    const double first = countMilliseconds() > 0 ? countMilliseconds() + 800 : 0;
    return fade(m_presentation.elapsedMilliseconds, first + kFadeMilliseconds * tile);
}

double OnboardingCompletionTimeline::actionsOpacity() const
{
    return tileOpacity(kTileCount);
}

double OnboardingCompletionTimeline::blockPlacement() const
{
    const double start = countMilliseconds() + kBlockDelayMilliseconds;
    const double c = std::clamp((m_presentation.elapsedMilliseconds - start) / kBlockGlideMilliseconds, 0.0, 1.0);
    return c * c * (3 - 2 * c);
}

double OnboardingCompletionTimeline::blockOffset(double pageHeight, double blockMidY) const
{
    return (1 - blockPlacement()) * (pageHeight / 2 - blockMidY);
}

bool OnboardingCompletionTimeline::hasEnded() const
{
    return m_presentation.elapsedMilliseconds >= m_presentation.cycleMilliseconds() && !m_presentation.isCancelled;
}

} // namespace talvenor
