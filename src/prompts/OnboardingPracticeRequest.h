#pragma once

#include "core/AppLanguage.h"
#include "prompts/OnboardingPracticeKind.h"
#include "providers/MultimodalConfig.h"
#include "transports/FunASRRequestProfile.h"

#include <QStringList>

#include <optional>

namespace talvenor {

// The speech request settings of one onboarding practice take. The glossary practice biases
// recognition towards its sample term, and on a DashScope realtime-capable configuration it is
// sent to the mainline realtime model with the term as inline context, so that the term takes
// effect at once instead of waiting for a cloud vocabulary.
struct OnboardingPracticeRequest {
    MultimodalConfig config;
    QStringList hotwords;
    std::optional<FunASRRequestProfile> realtimeProfile; // absent: realtime is not forced

    friend bool operator==(const OnboardingPracticeRequest &, const OnboardingPracticeRequest &) = default;

    // Pure; never fails.
    static OnboardingPracticeRequest make(OnboardingPracticeKind kind, AppLanguage language,
                                          const MultimodalConfig &config);
    // The term the glossary practice adds and listens for.
    static QString glossarySampleTerm(AppLanguage language);
};

} // namespace talvenor
