#pragma once

#include <QString>

namespace talvenor {

// Why a practice capture or take failed; the page shows the text of its key.
enum class OnboardingPracticeError {
    // No speech service can transcribe the take.
    speechUnavailable,
    // The page needs a language model (or a prompt) that is not set up.
    modelUnavailable,
    tooShort,
    emptyResult,
    inputDeviceUnavailable,
    translationTriggerMissing,
    translationTargetMissing,
};

inline QString localizationKey(OnboardingPracticeError error)
{
    switch (error) {
    case OnboardingPracticeError::speechUnavailable:
        return QStringLiteral("onboarding.practice.speech_unavailable");
    case OnboardingPracticeError::modelUnavailable:
        return QStringLiteral("onboarding.practice.model_unavailable");
    case OnboardingPracticeError::tooShort:
        return QStringLiteral("onboarding.practice.too_short");
    case OnboardingPracticeError::emptyResult:
        return QStringLiteral("onboarding.practice.empty");
    case OnboardingPracticeError::inputDeviceUnavailable:
        return QStringLiteral("onboarding.microphone.device_unavailable");
    case OnboardingPracticeError::translationTriggerMissing:
        return QStringLiteral("onboarding.practice.trigger_missing");
    case OnboardingPracticeError::translationTargetMissing:
        return QStringLiteral("onboarding.translation.target_missing");
    }
    return {};
}

} // namespace talvenor
