#pragma once

#include "prompts/OnboardingPracticeKind.h"
#include "providers/MultimodalConfig.h"
#include "providers/ProviderKinds.h"

#include <optional>

namespace talvenor::practiceServiceNeeds {

// The speech model takes the cleanup instruction with the audio and returns the cleaned text in
// one pass (a provider's model; the managed route is never asked).
bool takesCleanupInstructionWithAudio(const MultimodalConfig &config);

// A take of `kind` on `config` lands only with a language model as well: the translation always,
// the cleanup unless its instruction travels with the audio, the glossary never.
bool needsLanguageModel(OnboardingPracticeKind kind, const MultimodalConfig &config);

// The service a take of `kind` still lacks: the speech service first, then a language model
// where the kind needs one; none when a take can land.
std::optional<ModelRole> missingService(OnboardingPracticeKind kind, const MultimodalConfig &config,
                                        bool isSpeechRouteAvailable, bool isLanguageRouteAvailable);

} // namespace talvenor::practiceServiceNeeds
