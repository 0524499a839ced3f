/*
 * Shows the cleanup, translation and glossary pages over a real engine and checks what they
 * display and when they open Continue. Showing a page selects its kind in the engine; hotkey
 * actions and answered takes then change the phase, and the page's state is read straight after
 * each call. Only the move from starting to recording is waited for. Progress, service routes and
 * glossary terms change too, and the pages have to follow those without a take.
 */
#include "PracticePagesFixture.h"

#include "onboarding/pages/OnboardingCleanupStep.h"
#include "onboarding/pages/OnboardingGlossaryStep.h"
#include "onboarding/pages/OnboardingPracticeInstructions.h"
#include "onboarding/pages/OnboardingPracticeStep.h"
#include "onboarding/pages/OnboardingTranslationStep.h"
#include "postprocess/VoiceCommandSettings.h"
#include "screens/main/TranslationTargetSettingsRows.h"
#include "session/DictationSettings.h"
#include "session/SessionPreferenceKeys.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace talvenor;
using namespace talvenor::testing;
using Phase = OnboardingPracticePhase;
using Stage = OnboardingTranslationPracticeState::Stage;

namespace {

// Makes pages on demand rather than in SetUp, so a test can prepare stores and flags first and
// have two pages alive at once.
class PracticePages : public PracticePagesFixture {
protected:
    std::unique_ptr<OnboardingCleanupStep> cleanupPage()
    {
        return std::make_unique<OnboardingCleanupStep>(OnboardingCleanupStep::Dependencies{
            .practice = practice, .instruction = instruction(), .makePreview = {}});
    }
    std::unique_ptr<OnboardingTranslationStep> translationPage()
    {
        return std::make_unique<OnboardingTranslationStep>(
            OnboardingTranslationStep::Dependencies{.practice = practice,
                                                    .instruction = instruction(),
                                                    .sharedPreferences = shared,
                                                    .dictationSettings = dictationSettings,
                                                    .makePreview = {}});
    }
    std::unique_ptr<OnboardingGlossaryStep> glossaryPage()
    {
        return std::make_unique<OnboardingGlossaryStep>(OnboardingGlossaryStep::Dependencies{
            .practice = practice, .instruction = instruction(), .prompts = prompts, .makePreview = {}});
    }

    // A second file next to the shared store, in the base's folder. As members of the derived
    // class these two are built after that folder exists and are gone before it is removed.
    PreferenceStore standard{folder.filePath(QStringLiteral("standard.json"))};
    DictationSettings dictationSettings{standard, shared};
};

} // namespace

TEST_F(PracticePages, CleanupOpensContinueOnlyWhileAFinishedTakeIsOnShow)
{
    auto page = cleanupPage();
    // Attached before the first show, so a signal sent while the page opens would be counted as
    // well.
    QSignalSpy continueChanges(page.get(), &OnboardingCleanupStep::canContinueChanged);
    page->show();
    ASSERT_EQ(practice.selectedKind(), OnboardingPracticeKind::cleanup);
    EXPECT_FALSE(page->canContinue());

    startTake();
    EXPECT_FALSE(page->canContinue());
    stopTake();
    EXPECT_FALSE(page->canContinue());
    practice.completeTake(takes.back().generation, QStringLiteral("so um hello"), QStringLiteral("Hello."), 0.25);
    EXPECT_TRUE(page->canContinue());
    // Starting, recording and processing all kept the value false, so only the change to true is
    // announced.
    ASSERT_EQ(continueChanges.size(), 1);
    EXPECT_TRUE(continueChanges.last().at(0).toBool());
    // The step is done and faded while the result shows.
    const OnboardingPracticeStep::State shown = page->instructions()->step()->state();
    EXPECT_TRUE(shown.isCompleted);
    EXPECT_TRUE(shown.isDimmed);
    EXPECT_FALSE(shown.feedback.has_value());

    // A new take closes it again, though the earlier one succeeded.
    practice.handleHotkeyAction(RecordingHotkeyAction::start);
    EXPECT_FALSE(page->canContinue());
    EXPECT_FALSE(continueChanges.last().at(0).toBool());
    // Dimming follows the phase, so it ends as soon as the new take starts.
    EXPECT_FALSE(page->instructions()->step()->state().isDimmed);

    // A failure keeps it closed and shows the engine's error in place of any hint.
    capture.finishStart();
    ASSERT_TRUE(eventuallyOnPage([&] { return practice.phase() == Phase::recording; }));
    practice.handleHotkeyAction(RecordingHotkeyAction::stopAndTranscribe); // no samples: too short
    ASSERT_EQ(practice.phase(), Phase::failed);
    EXPECT_FALSE(page->canContinue());
    const OnboardingPracticeStep::State failed = page->instructions()->step()->state();
    EXPECT_EQ(failed.feedback, practice.errorMessage());
    EXPECT_TRUE(failed.isError);
}

TEST_F(PracticePages, ACleanupPageSaysWhichServiceIsMissingLeadsToItAndForgetsItOnceSetUp)
{
    // A speech model that takes no instruction with the audio: the cleanup needs a language model.
    config.speechRecognition = {MultimodalProvider::custom, QStringLiteral("http://127.0.0.1:1/v1/"),
                                QStringLiteral("whisper-chat"), {}};
    // With both routes missing, the first message names speech; the language model's turn comes
    // once speech is set up.
    speechRouteAvailable = false;
    languageRouteAvailable = false;
    auto page = cleanupPage();
    page->show();
    // Reads the state anew at each call; a stored copy would miss the changes below.
    const auto step = [&] { return page->instructions()->step()->state(); };

    practice.handleHotkeyAction(RecordingHotkeyAction::start);
    EXPECT_EQ(step().feedback, language.localized("onboarding.practice.speech_unavailable"));
    EXPECT_EQ(step().retryTitle, language.localized("onboarding.practice.set_up_speech"));

    // Speech set up: the hint names the language model at once, without another take.
    speechRouteAvailable = true;
    // The flag alone says nothing to the engine; this call makes it look at the routes again and
    // swap the message.
    practice.handleServiceConfigurationChange();
    EXPECT_EQ(step().feedback, language.localized("onboarding.practice.model_unavailable"));
    EXPECT_EQ(step().retryTitle, language.localized("onboarding.practice.set_up_language_model"));
    page->instructions()->step()->retryButton()->click();
    // The button leads to the service the message names at that moment, so speech, named earlier,
    // must not be among the requests.
    EXPECT_EQ(setupRequests, std::vector<ModelRole>{ModelRole::language});

    // A take now is refused before anything is recorded or sent.
    practice.handleHotkeyAction(RecordingHotkeyAction::start);
    EXPECT_EQ(practice.phase(), Phase::failed);
    EXPECT_TRUE(capture.calls.isEmpty());
    EXPECT_TRUE(takes.empty());
    EXPECT_FALSE(step().isCompleted);

    // The language model set up: the hint goes as soon as the configuration says so.
    languageRouteAvailable = true;
    practice.handleServiceConfigurationChange();
    // The refused take had left the engine in `failed`; with nothing missing any more it returns
    // to `idle` without a new take.
    EXPECT_EQ(practice.phase(), Phase::idle);
    EXPECT_FALSE(step().feedback.has_value());
    EXPECT_FALSE(step().retryTitle.has_value());
    EXPECT_TRUE(page->instructions()->step()->retryButton()->isHidden());

    // A recorded take that did not count leaves the step unticked; one that lands ticks it.
    startTake();
    stopTake();
    practice.failTake(OnboardingPracticeError::emptyResult, takes.back().generation);
    // Finishing a recording and getting a result are counted apart: the first is true here, yet
    // the step waits for the second.
    EXPECT_TRUE(practice.completion().hasFinishedRecording);
    EXPECT_FALSE(step().isCompleted);
    EXPECT_FALSE(step().retryTitle.has_value()); // not a missing service
    takeWithResult(QStringLiteral("Hello."));
    EXPECT_TRUE(step().isCompleted);
    EXPECT_TRUE(page->canContinue());
}

TEST_F(PracticePages, TheEnginesErrorReplacesThePagesHintUntilItIsCleared)
{
    OnboardingPracticeInstructions instructions({.practice = practice, .instruction = instruction()});
    // No page is shown here to select the kind, so the test does it.
    practice.selectKind(OnboardingPracticeKind::cleanup);
    instructions.setTexts(QStringLiteral("Read"), QStringLiteral("Sample"));
    instructions.setResultFeedback(QStringLiteral("A hint"));
    EXPECT_EQ(instructions.step()->state().feedback, QStringLiteral("A hint"));
    EXPECT_FALSE(instructions.step()->state().isError);
    EXPECT_FALSE(instructions.step()->state().isCurrent);

    startTake();
    // The take fails while still recording, so nothing has reached `takes` and the generation
    // comes from the engine.
    practice.failTake(QStringLiteral("The microphone went away"), practice.generation());
    EXPECT_EQ(instructions.step()->state().feedback, QStringLiteral("The microphone went away"));
    EXPECT_TRUE(instructions.step()->state().isError);

    practice.handleHotkeyAction(RecordingHotkeyAction::start); // a new take clears the error
    // The hint was not set again: the error only covered it and left it in place.
    EXPECT_EQ(instructions.step()->state().feedback, QStringLiteral("A hint"));
    EXPECT_FALSE(instructions.step()->state().isError);
}

TEST_F(PracticePages, LeavingAPageLetsGoOfItsKindOnlyWhileItIsStillSelected)
{
    auto cleanup = cleanupPage();
    cleanup->show();
    ASSERT_EQ(practice.selectedKind(), OnboardingPracticeKind::cleanup);
    cleanup->hide();
    EXPECT_EQ(practice.selectedKind(), std::nullopt);

    // The next page takes over before the previous one is gone.
    cleanup->show();
    auto translation = translationPage();
    // The kind changes hands while the cleanup page is still on show. That page's later hide and
    // destruction must let go only of its own kind, or they would clear the one the translation
    // page has just selected.
    translation->show();
    ASSERT_EQ(practice.selectedKind(), OnboardingPracticeKind::translation);
    cleanup->hide();
    cleanup.reset();
    EXPECT_EQ(practice.selectedKind(), OnboardingPracticeKind::translation);

    // A page destroyed while on show lets go too.
    translation.reset();
    // No hide came first, so destroying the page has to release the kind itself.
    EXPECT_EQ(practice.selectedKind(), std::nullopt);
}

TEST_F(PracticePages, TheTranslationPageSeedsOnlyAMissingTarget)
{
    const QString key = QString::fromLatin1(sessionkeys::kTranslationTargetLanguage);
    // Nothing in the fixture may write the key beforehand, or the seeding below would go untested.
    ASSERT_FALSE(shared.contains(key));
    {
        auto page = translationPage();
        page->show();
        // English interface: the default target is another language than the practice's.
        ASSERT_TRUE(shared.contains(key));
        EXPECT_EQ(shared.value(key).toString(), QStringLiteral("french"));
        EXPECT_EQ(page->targetPicker()->shownTarget(), TranslationTargetLanguage::french);
    }
    // The first page is gone by now, so only the second one could overwrite this value.
    shared.setValue(key, QStringLiteral("japanese"));
    auto page = translationPage();
    page->show();
    EXPECT_EQ(shared.value(key).toString(), QStringLiteral("japanese"));
}

TEST_F(PracticePages, TranslationMovesTheCurrentCardErrorAndScrollTargetToTheSecondStage)
{
    auto page = translationPage();
    QSignalSpy scrolls(page.get(), &OnboardingTranslationStep::scrollTargetChanged);
    QSignalSpy continueChanges(page.get(), &OnboardingTranslationStep::canContinueChanged);
    page->show();
    // The references are kept for the whole test: progress changes the state of the same two cards
    // and must not replace them.
    OnboardingPracticeStep &first = *page->stageCard(Stage::defaultTarget);
    OnboardingPracticeStep &second = *page->stageCard(Stage::explicitTarget);
    // The ids match the numbers scrollTarget() and scrollTargetChanged report, which ties a target
    // to its card.
    EXPECT_EQ(first.property(OnboardingTranslationStep::kScrollIdProperty).toInt(), 2);
    EXPECT_EQ(second.property(OnboardingTranslationStep::kScrollIdProperty).toInt(), 3);
    EXPECT_EQ(page->scrollTarget(), 2);
    EXPECT_TRUE(first.state().isCurrent);
    EXPECT_FALSE(second.state().isCurrent);
    ASSERT_NE(page->targetPicker(), nullptr);

    // While a take runs the picker is disabled; an error lands on the current card.
    startTake();
    EXPECT_FALSE(page->targetPicker()->isEnabled());
    practice.failTake(QStringLiteral("Say the command first"), practice.generation());
    EXPECT_TRUE(page->targetPicker()->isEnabled());
    EXPECT_EQ(first.state().feedback, QStringLiteral("Say the command first"));
    EXPECT_TRUE(first.state().isError);
    EXPECT_FALSE(second.state().feedback.has_value());

    practice.advanceTranslationProgress({.completedDefaultTarget = true, .completedExplicitTarget = false});
    // The engine already stands in `failed`; another failure for the current generation still
    // replaces the message, and it now lands on the second card.
    practice.failTake(QStringLiteral("Name the language"), practice.generation());
    EXPECT_TRUE(first.state().isCompleted);
    EXPECT_FALSE(first.state().isCurrent);
    EXPECT_TRUE(first.state().isDimmed);
    EXPECT_FALSE(first.state().feedback.has_value());
    EXPECT_TRUE(second.state().isCurrent);
    EXPECT_EQ(second.state().feedback, QStringLiteral("Name the language"));
    // The picker goes away with the first stage, so targetPicker() has to be asked again each time
    // and checked for null.
    EXPECT_EQ(page->targetPicker(), nullptr);
    // The target moved once, from 2 to 3; the first show sent no signal although the spy was
    // listening.
    ASSERT_EQ(scrolls.size(), 1);
    EXPECT_EQ(scrolls.last().at(0).toInt(), 3);
    EXPECT_FALSE(page->canContinue());

    practice.advanceTranslationProgress({.completedDefaultTarget = true, .completedExplicitTarget = true});
    EXPECT_TRUE(page->canContinue()); // failed, both done
    // The failures and the first stage alone left the value false, so this is the only signal so
    // far.
    ASSERT_EQ(continueChanges.size(), 1);

    // A new take closes Continue until it ends.
    startTake();
    EXPECT_FALSE(page->canContinue());
    // The stage stays completed, but its card is lit while a take runs and fades again when a
    // result shows.
    EXPECT_FALSE(second.state().isDimmed);
    stopTake();
    EXPECT_FALSE(page->canContinue());
    practice.completeTake(takes.back().generation, QStringLiteral("x"), QStringLiteral("Danke."), 0.25);
    EXPECT_TRUE(page->canContinue());
    EXPECT_TRUE(second.state().isDimmed);
}

TEST_F(PracticePages, ComingBackToTheTranslationPageOpensBothStagesAgain)
{
    auto page = translationPage();
    page->show();
    // Sets the progress directly, without a take, so Continue opens with no result on show.
    practice.advanceTranslationProgress({.completedDefaultTarget = true, .completedExplicitTarget = true});
    ASSERT_TRUE(page->canContinue());

    page->hide(); // back to the cleanup page
    auto cleanup = cleanupPage();
    cleanup->show();
    cleanup->hide();
    page->show();
    // Showing the page again starts the practice over: both stages are cleared, so the target goes
    // from 3 back to 2 and the picker returns.
    EXPECT_FALSE(page->canContinue());
    EXPECT_EQ(page->scrollTarget(), 2);
    EXPECT_FALSE(page->stageCard(Stage::defaultTarget)->state().isCompleted);
    EXPECT_NE(page->targetPicker(), nullptr);
}

TEST_F(PracticePages, TheGlossaryAddStepFollowsTheRealGlossary)
{
    prompts.addGlossaryTerm(QStringLiteral("blinkr"), PromptStore::VocabularySync::skip); // wrong case
    auto page = glossaryPage();
    page->show();
    ASSERT_EQ(practice.selectedKind(), OnboardingPracticeKind::glossary);
    EXPECT_EQ(page->termLabel()->text(), QStringLiteral("Blinkr"));
    EXPECT_FALSE(page->isTermAdded());
    // The lower-case entry is a different term to this page, so it neither ticks the step nor
    // blocks the button.
    EXPECT_TRUE(page->addButton()->isEnabled());
    EXPECT_EQ(page->addButton()->text(), language.localized("onboarding.glossary.add"));

    // The hotkey before the term: a hint, not an error.
    practice.handleHotkeyAction(RecordingHotkeyAction::start);
    // The start is turned down for the missing term, and the message shows on the add step.
    EXPECT_EQ(page->addStep()->state().feedback, language.localized("onboarding.glossary.add_first"));
    EXPECT_FALSE(page->addStep()->state().isError);

    page->addButton()->click();
    EXPECT_TRUE(prompts.glossaryTermStrings().contains(QStringLiteral("Blinkr")));
    EXPECT_TRUE(page->isTermAdded());
    EXPECT_TRUE(page->addStep()->state().isCompleted);
    EXPECT_TRUE(page->addStep()->state().isDimmed);
    EXPECT_FALSE(page->addStep()->state().feedback.has_value());
    // Disabled once added, so the same term cannot be added twice from here.
    EXPECT_FALSE(page->addButton()->isEnabled());
    EXPECT_EQ(page->addButton()->text(), language.localized("onboarding.glossary.added"));

    // Removed elsewhere: the step opens again.
    for (const GlossaryItem &item : prompts.config().glossaryTerms) {
        if (item.term == QStringLiteral("Blinkr"))
            prompts.removeGlossaryItem(item.id);
    }
    // No refresh() is called: the page has to follow the store's change by itself.
    EXPECT_FALSE(page->addStep()->state().isCompleted);
    EXPECT_TRUE(page->addButton()->isEnabled());
}

TEST_F(PracticePages, AFullGlossaryRefusesTheTermWithTheLimitError)
{
    QStringList terms;
    // Makes as many distinct terms as the ceiling allows, from term0 onwards, so that no place is
    // left for the sample term.
    for (int i = 0; i < GlossaryCapacityPolicy::kGlossaryTermCeiling; ++i)
        terms.append(QStringLiteral("term%1").arg(i));
    prompts.importGlossaryTerms(terms);
    // Measured after the import rather than taken from the ceiling, so the check below compares
    // real sizes.
    const qsizetype before = prompts.glossaryTermStrings().size();
    auto page = glossaryPage();
    page->show();
    page->addButton()->click();
    EXPECT_EQ(prompts.glossaryTermStrings().size(), before);
    EXPECT_EQ(page->addStep()->state().feedback, language.localized("onboarding.glossary.limit"));
    EXPECT_TRUE(page->addStep()->state().isError);
    EXPECT_FALSE(page->canContinue());
}

TEST_F(PracticePages, GlossaryContinueNeedsATakeAndTheTermButNotARecognisedTerm)
{
    prompts.addGlossaryTerm(QStringLiteral("Blinkr"), PromptStore::VocabularySync::skip);
    auto page = glossaryPage();
    page->show();
    EXPECT_TRUE(page->addStep()->state().isCompleted); // already there from an earlier run
    EXPECT_FALSE(page->canContinue());

    takeWithResult(QStringLiteral("Our new project is called blinker."));
    // `blinker` is not the term `Blinkr`: the take counts for Continue but leaves a hint.
    EXPECT_FALSE(page->isRecognized());
    EXPECT_TRUE(page->canContinue());
    EXPECT_EQ(page->instructions()->step()->state().feedback, language.localized("onboarding.glossary.not_recognized"));
    EXPECT_FALSE(page->instructions()->step()->state().isError);

    takeWithResult(QStringLiteral("Our new project is called Blink r."));
    // The space inside `Blink r` does not matter: recognition is looser than the exact spelling
    // asked of the glossary entry.
    EXPECT_TRUE(page->isRecognized());
    EXPECT_TRUE(page->canContinue());
    EXPECT_FALSE(page->instructions()->step()->state().feedback.has_value());

    // Without a speech service the added term's step warns.
    speechRouteAvailable = false;
    // Only the flag has changed and nothing has told the page, so it is asked to look again. The
    // warning then shows on a step whose term is already added.
    page->refresh();
    EXPECT_EQ(page->addStep()->state().feedback, language.localized("onboarding.practice.speech_unavailable"));
    EXPECT_TRUE(page->addStep()->state().isError);
}

TEST_F(PracticePages, AnotherInterfaceLanguageChangesTheSampleTermAndWhetherItIsAdded)
{
    prompts.addGlossaryTerm(QStringLiteral("Blinkr"), PromptStore::VocabularySync::skip);
    auto page = glossaryPage();
    page->show();
    EXPECT_TRUE(page->isTermAdded());
    page->hide();
    // Switched while the page is hidden, so the new sample term has to be in place when it shows
    // again.
    language.setLanguage(AppLanguage::zhHans);
    page->show();
    EXPECT_EQ(page->termLabel()->text(), QStringLiteral("蓝云千帆"));
    // The glossary still holds `Blinkr`, but the step asks about the sample term of the current
    // language.
    EXPECT_FALSE(page->isTermAdded());
    EXPECT_FALSE(page->addStep()->state().isCompleted);
}
