/*
 * Checks the page rules as plain functions of a phase, the stage progress and the glossary's
 * state, with no engine or widget behind them. The Continue tests run through the phases in
 * kEveryPhase and derive the expected answer from the phase; the card and feedback tests use
 * tables of named cases, where the name goes into the failure message. A broken rule therefore
 * shows up as a named phase or case.
 */
#include "onboarding/pages/OnboardingPracticePageRules.h"

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::practicePages;
using Phase = OnboardingPracticePhase;
using Stage = OnboardingTranslationPracticeState::Stage;

namespace {

// A phase added to the enum is not picked up here by itself; until it is listed, the loops below
// do not try it.
constexpr Phase kEveryPhase[] = {Phase::idle,       Phase::starting, Phase::monitoring, Phase::recording,
                                 Phase::processing, Phase::ready,    Phase::failed};

std::string phaseName(Phase phase)
{
    // Picked by the enum's numeric value, so the names must stand in the order of the enumerators:
    // value 3 gives "recording". The seven names cover values 0 to 6.
    static const char *const names[] = {"idle", "starting", "monitoring", "recording", "processing", "ready", "failed"};
    return names[static_cast<int>(phase)];
}

} // namespace

TEST(PracticePageContinue, CleanupAndGlossaryOpenOnlyOnAFinishedTake)
{
    for (const Phase phase : kEveryPhase) {
        // For `processing` this is false and both rules must refuse; for `ready` it is true and
        // both must open, the glossary one given the term.
        const bool ready = phase == Phase::ready;
        EXPECT_EQ(cleanupCanContinue(phase), ready) << phaseName(phase);
        EXPECT_EQ(glossaryCanContinue(phase, true), ready) << phaseName(phase);
        // The term in the glossary is required as well; a recognised result is not.
        EXPECT_FALSE(glossaryCanContinue(phase, false)) << phaseName(phase);
    }
}

TEST(PracticePageContinue, TranslationNeedsBothStagesAndNoTakeUnderWay)
{
    const OnboardingTranslationPracticeState none{};
    const OnboardingTranslationPracticeState firstOnly{.completedDefaultTarget = true, .completedExplicitTarget = false};
    const OnboardingTranslationPracticeState both{.completedDefaultTarget = true, .completedExplicitTarget = true};
    for (const Phase phase : kEveryPhase) {
        // The progress keeps the earlier successes, so unlike on the cleanup page a failed take
        // does not close Continue: with both stages done, `failed` gives true and `processing`
        // gives false.
        const bool settled = phase == Phase::idle || phase == Phase::ready || phase == Phase::failed;
        EXPECT_FALSE(translationCanContinue(none, phase)) << phaseName(phase);
        EXPECT_FALSE(translationCanContinue(firstOnly, phase)) << phaseName(phase);
        EXPECT_EQ(translationCanContinue(both, phase), settled) << phaseName(phase);
    }
    // With both stages done the target stays at 3, the second card, and does not go back to 2.
    EXPECT_EQ(translationScrollTarget(none), 2);
    EXPECT_EQ(translationScrollTarget(firstOnly), 3);
    EXPECT_EQ(translationScrollTarget(both), 3);
}

TEST(PracticePageTranslationCards, FlagsFollowTheStageDueAndThePhase)
{
    struct Case {
        const char *name;
        Stage stage;
        bool doneDefault, doneExplicit;
        Phase phase;
        TranslationStageCard expected;
    };
    // The first card is current until its stage is done; the second is current from then on, even
    // once done itself. A finished first card is dimmed for `ready` and `recording` alike, while a
    // finished second one dims for `ready` and lightens for `recording`. The picker shows only on
    // the current first card and is enabled for `idle` and `failed`, not for `recording`.
    const Case cases[] = {
        {"first, fresh", Stage::defaultTarget, false, false, Phase::idle,
         {.isCompleted = false, .isCurrent = true, .isDimmed = false, .carriesFeedback = true,
          .showsTargetPicker = true, .isTargetPickerEnabled = true}},
        {"first, while recording", Stage::defaultTarget, false, false, Phase::recording,
         {.isCompleted = false, .isCurrent = true, .isDimmed = false, .carriesFeedback = true,
          .showsTargetPicker = true, .isTargetPickerEnabled = false}},
        {"first, after a failure", Stage::defaultTarget, false, false, Phase::failed,
         {.isCompleted = false, .isCurrent = true, .isDimmed = false, .carriesFeedback = true,
          .showsTargetPicker = true, .isTargetPickerEnabled = true}},
        {"second, while first due", Stage::explicitTarget, false, false, Phase::idle,
         {.isCompleted = false, .isCurrent = false, .isDimmed = false, .carriesFeedback = false,
          .showsTargetPicker = false, .isTargetPickerEnabled = false}},
        {"first, done", Stage::defaultTarget, true, false, Phase::ready,
         {.isCompleted = true, .isCurrent = false, .isDimmed = true, .carriesFeedback = false,
          .showsTargetPicker = false, .isTargetPickerEnabled = false}},
        {"second, due after first", Stage::explicitTarget, true, false, Phase::ready,
         {.isCompleted = false, .isCurrent = true, .isDimmed = false, .carriesFeedback = true,
          .showsTargetPicker = false, .isTargetPickerEnabled = false}},
        {"second, done, result on show", Stage::explicitTarget, true, true, Phase::ready,
         {.isCompleted = true, .isCurrent = true, .isDimmed = true, .carriesFeedback = true,
          .showsTargetPicker = false, .isTargetPickerEnabled = false}},
        {"second, done, new take", Stage::explicitTarget, true, true, Phase::recording,
         {.isCompleted = true, .isCurrent = true, .isDimmed = false, .carriesFeedback = true,
          .showsTargetPicker = false, .isTargetPickerEnabled = false}},
        {"first, done, second done", Stage::defaultTarget, true, true, Phase::recording,
         {.isCompleted = true, .isCurrent = false, .isDimmed = true, .carriesFeedback = false,
          .showsTargetPicker = false, .isTargetPickerEnabled = false}},
    };
    for (const Case &c : cases) {
        const OnboardingTranslationPracticeState progress{.completedDefaultTarget = c.doneDefault,
                                                          .completedExplicitTarget = c.doneExplicit};
        const TranslationStageCard card = translationStageCard(c.stage, progress, c.phase);
        // Compared field by field, so that a failure names the flag as well as the case.
        EXPECT_EQ(card.isCompleted, c.expected.isCompleted) << c.name;
        EXPECT_EQ(card.isCurrent, c.expected.isCurrent) << c.name;
        EXPECT_EQ(card.isDimmed, c.expected.isDimmed) << c.name;
        EXPECT_EQ(card.carriesFeedback, c.expected.carriesFeedback) << c.name;
        EXPECT_EQ(card.showsTargetPicker, c.expected.showsTargetPicker) << c.name;
        EXPECT_EQ(card.isTargetPickerEnabled, c.expected.isTargetPickerEnabled) << c.name;
    }
}

TEST(PracticePageGlossary, AddStepFeedbackTakesTheLimitFirstAndWarnsOnlyOnErrors)
{
    using R = GlossaryPracticeReadiness;
    const std::optional<QString> limit = QStringLiteral("onboarding.glossary.limit");
    const std::optional<QString> addFirst = QStringLiteral("onboarding.glossary.add_first");
    const std::optional<QString> speechUnavailable = QStringLiteral("onboarding.practice.speech_unavailable");
    struct Case {
        const char *name;
        R readiness;
        // The message already waiting for the add step, if there is one; the rule decides whether
        // it is shown, replaced or dropped.
        std::optional<QString> preparation;
        GlossaryAddFeedback expected;
    };
    // The order of precedence: readiness hides everything, then the limit wins, then a missing
    // speech service brings its own message even over add-first, and last comes the waiting hint.
    // The flag is true for an error; add-first with a missing term gives false, as it only tells
    // the user what to do next.
    const Case cases[] = {
        {"ready hides even a limit", R::ready, limit, {}},
        {"limit over a missing term", R::sampleTermMissing, limit, {limit, true}},
        {"limit over a missing speech service", R::speechUnavailable, limit, {limit, true}},
        {"missing speech service", R::speechUnavailable, std::nullopt, {speechUnavailable, true}},
        {"missing speech service over add-first", R::speechUnavailable, addFirst, {speechUnavailable, true}},
        {"add-first is a hint", R::sampleTermMissing, addFirst, {addFirst, false}},
        {"nothing to say", R::sampleTermMissing, std::nullopt, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(glossaryAddFeedback(c.readiness, c.preparation), c.expected) << c.name;
}

TEST(PracticePageGlossary, TheTermCountsOnlyWhenSpelledExactly)
{
    EXPECT_TRUE(isGlossaryTermAdded({QStringLiteral("Kubernetes"), QStringLiteral("Blinkr")}, QStringLiteral("Blinkr")));
    EXPECT_FALSE(isGlossaryTermAdded({QStringLiteral("blinkr")}, QStringLiteral("Blinkr")));
    // The whole term has to match: a longer term that begins with it does not count.
    EXPECT_FALSE(isGlossaryTermAdded({QStringLiteral("Blinkr2")}, QStringLiteral("Blinkr")));
    EXPECT_FALSE(isGlossaryTermAdded({}, QStringLiteral("Blinkr")));
    EXPECT_TRUE(showsGlossaryNotRecognized(Phase::ready, false));
    EXPECT_FALSE(showsGlossaryNotRecognized(Phase::ready, true));
    // A failed take has no result to judge, so the notice stays away although the term was not
    // recognised.
    EXPECT_FALSE(showsGlossaryNotRecognized(Phase::failed, false));
}
