/*
 * Plans the phases a page entrance passes through and how long each is held. The sequence depends
 * on where the frame is now and which page it is to reach, and it ends in that page's resting
 * phase.
 */
#include "onboarding/practice/OnboardingEntrancePhase.h"

namespace talvenor::onboardingEntrance {

using namespace std::chrono_literals;
using Phase = OnboardingEntrancePhase;

std::chrono::milliseconds pauseAfter(OnboardingEntrancePhase phase)
{
    switch (phase) {
    case Phase::retracting:
    case Phase::expanding:
        return 350ms;
    case Phase::headerAppearing:
    case Phase::headerDisappearing:
        return 250ms;
    case Phase::complete:
    case Phase::completion:
        break;
    }
    return 0ms;
}

OnboardingEntrancePhase restingPhase(OnboardingStep step)
{
    return step == OnboardingStep::completion ? Phase::completion : Phase::complete;
}

QList<OnboardingEntrancePhase> sequence(OnboardingEntrancePhase current, OnboardingStep target, bool reduceMotion)
{
    const Phase resting = restingPhase(target);
    if (current == resting || reduceMotion)
        return {resting};
    if (target == OnboardingStep::completion)
        return {Phase::headerDisappearing, Phase::expanding, Phase::completion};
    // Retracting for 350 ms and showing the header for 250 ms brings the page to rest after 600
    // ms.
    if (current == Phase::expanding || current == Phase::completion)
        return {Phase::retracting, Phase::headerAppearing, Phase::complete};
    // Reached when an entrance was cut short with the frame not expanded, so nothing needs
    // retracting.
    return {Phase::headerAppearing, Phase::complete};
}

} // namespace talvenor::onboardingEntrance
