/*
 * Decides whether a finished translation take moves the page on. recordResult does not look for
 * the target's name in the text; mentionsExplicitTarget is a separate test for the caller to make.
 */
#include "onboarding/practice/OnboardingTranslationPracticeState.h"

namespace talvenor {

bool OnboardingTranslationPracticeState::Capture::mentionsExplicitTarget(const QString &text) const
{
    if (stage == Stage::defaultTarget)
        return true;
    static const std::array<QString, 3> kGermanNames{QStringLiteral("德文"), QStringLiteral("德语"),
                                                     QStringLiteral("German")};
    for (const QString &name : kGermanNames) {
        if (text.contains(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool OnboardingTranslationPracticeState::recordResult(const Capture &capture, const QUuid &currentGeneration,
                                                      const QString &text)
{
    if (capture.generation != currentGeneration)
        return false;
    // Once the first stage is done, dueStage() returns explicitTarget, so delivering the same
    // default-target capture twice is refused here and cannot complete the second stage.
    if (capture.stage != dueStage())
        return false;
    if (text.trimmed().isEmpty())
        return false;
    if (capture.stage == Stage::defaultTarget)
        completedDefaultTarget = true;
    else
        completedExplicitTarget = true;
    return true;
}

} // namespace talvenor
