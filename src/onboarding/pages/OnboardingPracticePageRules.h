#pragma once

#include "onboarding/practice/OnboardingPracticePageModels.h"
#include "onboarding/practice/OnboardingPracticeService.h"
#include "onboarding/practice/OnboardingTranslationPracticeState.h"
#include "providers/ProviderKinds.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace talvenor::practicePages {

// What the practice pages decide from the engine's state: when Continue opens, which step card
// is current, dimmed or carries the engine's error, and what the glossary's add step says.
// Pure; the pages only show the answers.

// A capture or its processing is under way: starting, monitoring, recording or processing.
bool isTakeUnderWay(OnboardingPracticePhase phase);

// The cleanup page: a finished take on show.
bool cleanupCanContinue(OnboardingPracticePhase phase);

// The translation page: both stages practised and no take under way.
bool translationCanContinue(const OnboardingTranslationPracticeState &progress, OnboardingPracticePhase phase);
// The scroll identifier of the stage due now (2, then 3).
int translationScrollTarget(const OnboardingTranslationPracticeState &progress);

struct TranslationStageCard {
    bool isCompleted = false;
    bool isCurrent = false;
    bool isDimmed = false;
    // The engine's error is shown on this card.
    bool carriesFeedback = false;
    // The target-language picker is part of the card, and whether it may be used now.
    bool showsTargetPicker = false;
    bool isTargetPickerEnabled = false;
    bool operator==(const TranslationStageCard &) const = default;
};
TranslationStageCard translationStageCard(OnboardingTranslationPracticeState::Stage stage,
                                          const OnboardingTranslationPracticeState &progress,
                                          OnboardingPracticePhase phase);

// The title of the button that leads to setting up the missing service, by which one is
// missing; none when nothing is.
std::optional<QString> serviceSetupTitleKey(std::optional<ModelRole> missing);

// The glossary page: a finished take and the sample term in the glossary; a recognised term is
// not required.
bool glossaryCanContinue(OnboardingPracticePhase phase, bool isTermAdded);
// Plain, case-sensitive equality with one of the terms.
bool isGlossaryTermAdded(const QStringList &terms, const QString &sampleTerm);

struct GlossaryAddFeedback {
    std::optional<QString> key;
    bool isError = false;
    bool operator==(const GlossaryAddFeedback &) const = default;
};
GlossaryAddFeedback glossaryAddFeedback(GlossaryPracticeReadiness readiness,
                                        const std::optional<QString> &preparationFeedbackKey);

// The glossary page's hint under its read-aloud step: only after a take whose result missed the
// term.
bool showsGlossaryNotRecognized(OnboardingPracticePhase phase, bool isRecognized);

} // namespace talvenor::practicePages
