/*
 * Works out, from a configuration and two availability flags alone, which service a practice take
 * still lacks. The functions build on one another and keep no state, so the answer is as fresh as
 * the arguments.
 */
#include "onboarding/practice/OnboardingPracticeServiceNeeds.h"

namespace talvenor::practiceServiceNeeds {

bool takesCleanupInstructionWithAudio(const MultimodalConfig &config)
{
    return config.transcriptionRoute != TranscriptionRoute::defaultBFF && config.supportsPromptedAudioTranscription(false);
}

bool needsLanguageModel(OnboardingPracticeKind kind, const MultimodalConfig &config)
{
    switch (kind) {
    case OnboardingPracticeKind::cleanup:
        return !takesCleanupInstructionWithAudio(config);
    case OnboardingPracticeKind::translation:
        return true;
    case OnboardingPracticeKind::glossary:
        return false;
    }
    return false;
}

std::optional<ModelRole> missingService(OnboardingPracticeKind kind, const MultimodalConfig &config,
                                        bool isSpeechRouteAvailable, bool isLanguageRouteAvailable)
{
    if (!isSpeechRouteAvailable)
        return ModelRole::speechRecognition;
    // Without a language route, a cleanup whose instruction travels with the audio passes here,
    // while a translation on the same configuration returns language.
    if (needsLanguageModel(kind, config) && !isLanguageRouteAvailable)
        return ModelRole::language;
    return std::nullopt;
}

} // namespace talvenor::practiceServiceNeeds
