/*
 * Maps steps to the numbers used both in storage and in the text keys, so renumbering a step
 * changes what saved positions mean and which texts are looked up.
 */
#include "onboarding/practice/OnboardingStep.h"

namespace talvenor::onboardingStep {

QList<OnboardingStep> allSteps()
{
    return QList<OnboardingStep>(kAllCases.begin(), kAllCases.end());
}

int rawValue(OnboardingStep step)
{
    return static_cast<int>(step);
}

std::optional<OnboardingStep> fromRawValue(qint64 rawValue)
{
    for (OnboardingStep step : kAllCases) {
        // Qualified because the parameter hides the function of the same name.
        if (onboardingStep::rawValue(step) == rawValue)
            return step;
    }
    return std::nullopt;
}

QString titleKey(OnboardingStep step)
{
    return QStringLiteral("onboarding.step.%1.title").arg(rawValue(step));
}

QString subtitleKey(OnboardingStep step)
{
    return QStringLiteral("onboarding.step.%1.subtitle").arg(rawValue(step));
}

} // namespace talvenor::onboardingStep
