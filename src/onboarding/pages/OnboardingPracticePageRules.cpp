/*
 * Answers the practice pages' questions as plain functions of the values passed in. They keep no
 * state, so a page can ask again after each engine change and show the new answer. Localisation
 * keys are returned instead of finished texts, which leaves the translating to the caller.
 */
#include "onboarding/pages/OnboardingPracticePageRules.h"

namespace talvenor::practicePages {

namespace {

constexpr auto kGlossaryLimitKey = "onboarding.glossary.limit";
constexpr auto kSpeechUnavailableKey = "onboarding.practice.speech_unavailable";

} // namespace

bool isTakeUnderWay(OnboardingPracticePhase phase)
{
    // There is no default case, so a compiler can warn when a new phase is not sorted into one of
    // the two groups.
    switch (phase) {
    case OnboardingPracticePhase::starting:
    case OnboardingPracticePhase::monitoring:
    case OnboardingPracticePhase::recording:
    case OnboardingPracticePhase::processing:
        return true;
    case OnboardingPracticePhase::idle:
    case OnboardingPracticePhase::ready:
    case OnboardingPracticePhase::failed:
        return false;
    }
    // Reached only by a value outside the named phases, which counts as no take.
    return false;
}

bool cleanupCanContinue(OnboardingPracticePhase phase)
{
    return phase == OnboardingPracticePhase::ready;
}

bool translationCanContinue(const OnboardingTranslationPracticeState &progress, OnboardingPracticePhase phase)
{
    return progress.completedDefaultTarget && progress.completedExplicitTarget && !isTakeUnderWay(phase);
}

int translationScrollTarget(const OnboardingTranslationPracticeState &progress)
{
    return static_cast<int>(progress.dueStage());
}

TranslationStageCard translationStageCard(OnboardingTranslationPracticeState::Stage stage,
                                          const OnboardingTranslationPracticeState &progress,
                                          OnboardingPracticePhase phase)
{
    using Stage = OnboardingTranslationPracticeState::Stage;
    TranslationStageCard card;
    card.isCompleted =
        stage == Stage::defaultTarget ? progress.completedDefaultTarget : progress.completedExplicitTarget;
    // A finished stage can still be the due one. While recording it then stays at full strength,
    // and in the ready phase it fades; a finished stage that is not due is dimmed in both.
    card.isCurrent = stage == progress.dueStage();
    // A done stage fades; the current one only while its result is on show.
    card.isDimmed = card.isCompleted && (!card.isCurrent || phase == OnboardingPracticePhase::ready);
    card.carriesFeedback = card.isCurrent;
    card.showsTargetPicker = stage == Stage::defaultTarget && !progress.completedDefaultTarget;
    card.isTargetPickerEnabled = card.showsTargetPicker && !isTakeUnderWay(phase);
    return card;
}

std::optional<QString> serviceSetupTitleKey(std::optional<ModelRole> missing)
{
    if (!missing)
        return std::nullopt;
    // Any role other than speech recognition gets the language model title.
    return *missing == ModelRole::speechRecognition ? QStringLiteral("onboarding.practice.set_up_speech")
                                                    : QStringLiteral("onboarding.practice.set_up_language_model");
}

bool glossaryCanContinue(OnboardingPracticePhase phase, bool isTermAdded)
{
    return phase == OnboardingPracticePhase::ready && isTermAdded;
}

bool isGlossaryTermAdded(const QStringList &terms, const QString &sampleTerm)
{
    return terms.contains(sampleTerm, Qt::CaseSensitive);
}

GlossaryAddFeedback glossaryAddFeedback(GlossaryPracticeReadiness readiness,
                                        const std::optional<QString> &preparationFeedbackKey)
{
    // The order decides which message wins. A full glossary is reported ahead of missing speech
    // recognition, so with both at once the limit shows. An empty key equals no text and falls
    // through to the later checks.
    if (readiness == GlossaryPracticeReadiness::ready)
        return {};
    if (preparationFeedbackKey == QLatin1String(kGlossaryLimitKey))
        return {preparationFeedbackKey, true};
    if (readiness == GlossaryPracticeReadiness::speechUnavailable)
        return {QString::fromLatin1(kSpeechUnavailableKey), true};
    // The sample term is missing: the engine's own hint, if it left one ("add it first").
    return {preparationFeedbackKey, false};
}

bool showsGlossaryNotRecognized(OnboardingPracticePhase phase, bool isRecognized)
{
    return phase == OnboardingPracticePhase::ready && !isRecognized;
}

} // namespace talvenor::practicePages
