// The practice pages inside the onboarding window, over the real practice engine with a scripted
// microphone, in English (two in Chinese), light and dark: saved as
// <build>/screenshots/onboarding-practice-<page>-<state>-<look>.png.
#include "PracticePagesFixture.h"

#include "onboarding/pages/OnboardingCleanupStep.h"
#include "onboarding/pages/OnboardingGlossaryStep.h"
#include "onboarding/pages/OnboardingPracticePreview.h"
#include "onboarding/pages/OnboardingTranslationStep.h"
#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/window/OnboardingRootView.h"
#include "onboarding/window/OnboardingShell.h"
#include "session/DictationSettings.h"
#include "support/DarkDesktopPalette.h"

#include <QApplication>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>

namespace talvenor {
namespace {

using namespace std::chrono_literals;

// Each scene stands for a page and the practice state it is brought to. The test body switches on
// it twice, first to pick the start step and later to drive the engine, so a new value needs a
// case in both; without one in the first it would open on the cleanup page.
enum class PracticeScene { cleanupFresh, cleanupFailed, translationSecondStage, glossaryAddFirst, glossaryNotRecognized };

struct PracticeRendering {
    // Serves as the picture's file name and, with its dashes replaced, as the test's name, so it
    // must be unique among the rows.
    const char *name;
    PracticeScene scene;
    bool isDark;
    // Defaults to English, so only the Chinese rows spell it out.
    AppLanguage language = AppLanguage::en;
};

// The test body builds a root view, which calls back into makePage(); that call fills shell and
// canContinueNow, and the body then uses both to refresh the shell once the scene has been played.
// Nothing may read them before the root view has asked for its page.
class OnboardingPracticeScreens : public testing::PracticePagesFixture,
                                  public ::testing::WithParamInterface<PracticeRendering> {
protected:
    void SetUp() override
    {
        // A fixed style keeps the pictures independent of the desktop's own. It has to be set
        // before the light palette is taken, because that palette comes from the style in force.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // The palette belongs to the whole application, so the old one is kept for TearDown() to
        // restore; otherwise a dark row would colour the tests that follow it.
        m_previous = QApplication::palette();
        QApplication::setPalette(GetParam().isDark ? testing::darkDesktopPalette() : QApplication::style()->standardPalette());
        // The shared pointer leads to an object owned by this fixture, which is why TearDown()
        // clears it before the fixture goes.
        LanguageManager::setShared(&language);
        language.setLanguage(GetParam().language);
    }
    void TearDown() override
    {
        LanguageManager::setShared(nullptr);
        QApplication::setPalette(m_previous);
    }

    // The page as the program frames it.
    QWidget *makePage(OnboardingStep step, OnboardingCoordinator &coordinator)
    {
        // Pages get a factory instead of a finished widget, because the kind of practice is an
        // argument that comes from the caller. Reduced motion is set here and again in the shell
        // and the root view.
        const auto makePreview = [this](OnboardingPracticeKind kind) -> QWidget * {
            return new OnboardingPracticePreview(
                {.kind = kind, .practice = practice, .capsule = capsule, .shared = shared, .language = language, .reduceMotion = true});
        };
        QWidget *page = nullptr;
        QWidget *preview = nullptr;
        if (step == OnboardingStep::cleanup) {
            auto *cleanup = new OnboardingCleanupStep({.practice = practice, .instruction = instruction(), .makePreview = makePreview});
            page = cleanup;
            preview = cleanup->preview();
            // The closure holds a bare pointer to the page, so it may be called only while the
            // root view and its page are alive.
            canContinueNow = [cleanup] { return cleanup->canContinue(); };
        } else if (step == OnboardingStep::translation) {
            auto *translation = new OnboardingTranslationStep({.practice = practice,
                                                               .instruction = instruction(),
                                                               .sharedPreferences = shared,
                                                               .dictationSettings = dictationSettings,
                                                               .makePreview = makePreview});
            page = translation;
            preview = translation->preview();
            translationPage = translation;
            canContinueNow = [translation] { return translation->canContinue(); };
        } else if (step == OnboardingStep::glossary) {
            auto *glossary = new OnboardingGlossaryStep(
                {.practice = practice, .instruction = instruction(), .prompts = prompts, .makePreview = makePreview});
            page = glossary;
            preview = glossary->preview();
            canContinueNow = [glossary] { return glossary->canContinue(); };
        } else {
            // Steps without a practice page get no widget, and the fixture's shell and
            // canContinueNow stay as they were.
            return nullptr;
        }
        auto *shell = new OnboardingShell({.coordinator = coordinator,
                                           .clock = clock,
                                           .reduceMotion = true,
                                           .layout = {.horizontalInset = 32, .previewVerticalInset = 16},
                                           .actions = page,
                                           .preview = preview});
        // The shell shows the answer it was last given, so it needs one at the start and another
        // after the scene has changed the page's state.
        shell->setCanContinue(canContinueNow());
        // The local variable hides the member of the same name, hence the explicit this.
        this->shell = shell;
        if (translationPage) {
            // The signal reports later changes only, so the current target is handed over first.
            // With the shell as the connection's context, the link ends when the shell is
            // destroyed.
            shell->setScrollTarget(translationPage->scrollTarget());
            QObject::connect(translationPage, &OnboardingTranslationStep::scrollTargetChanged, shell,
                             [shell](int target) { shell->setScrollTarget(target); });
        }
        return shell;
    }

    // Must stay above dictationSettings, which is built from it; members are constructed in the
    // order they are declared.
    PreferenceStore standard{folder.filePath(QStringLiteral("standard.json"))};
    DictationSettings dictationSettings{standard, shared};
    // Stays null for the other pages, which is how makePage() knows whether there is a scroll
    // target to follow.
    OnboardingTranslationStep *translationPage = nullptr;
    OnboardingShell *shell = nullptr;
    // The page's own answer, read again before the picture is taken.
    std::function<bool()> canContinueNow;
    QPalette m_previous;
};

TEST_P(OnboardingPracticeScreens, Renders)
{
    const PracticeRendering &rendering = GetParam();
    const OnboardingStep step = [&] {
        switch (rendering.scene) {
        case PracticeScene::cleanupFresh:
        case PracticeScene::cleanupFailed:
            return OnboardingStep::cleanup;
        case PracticeScene::translationSecondStage:
            return OnboardingStep::translation;
        case PracticeScene::glossaryAddFirst:
        case PracticeScene::glossaryNotRecognized:
            return OnboardingStep::glossary;
        }
        return OnboardingStep::cleanup;
    }();
    // The term is in place before the root view builds the page. The later take yields "blinker",
    // which differs from "Blinkr", so the practice ends without the term being recognized.
    if (rendering.scene == PracticeScene::glossaryNotRecognized)
        prompts.addGlossaryTerm(QStringLiteral("Blinkr"), PromptStore::VocabularySync::skip);
    // A local of the test, so it is destroyed before the fixture members that its pages and
    // callbacks refer to.
    OnboardingRootView root({.steps = onboardingStep::allSteps(),
                             .startStep = step,
                             .shared = shared,
                             .clock = clock,
                             .reduceMotion = true,
                             .makePage = [this](OnboardingStep page, OnboardingCoordinator &coordinator) {
                                 return makePage(page, coordinator);
                             }});
    root.show();
    // The clock moves only by hand: two seconds of the entrance pass at once, and the event loop
    // then delivers what was queued.
    clock.advance(2s);
    QCoreApplication::processEvents();
    // The actions below work on the selected practice, so without one the test stops here instead
    // of saving a misleading picture.
    ASSERT_EQ(practice.selectedKind().has_value(), true);

    switch (rendering.scene) {
    case PracticeScene::cleanupFresh:
        break;
    case PracticeScene::cleanupFailed:
        startTake();
        practice.handleHotkeyAction(RecordingHotkeyAction::stopAndTranscribe);
        // The generation is read at the call, once the take has started; a value saved before
        // startTake() could belong to an earlier take.
        practice.failTake(OnboardingPracticeError::emptyResult, practice.generation());
        break;
    case PracticeScene::translationSecondStage:
        // Marking the default target done and the explicit one open is what puts the page in its
        // second stage, so it comes before the take that fails.
        practice.advanceTranslationProgress({.completedDefaultTarget = true, .completedExplicitTarget = false});
        startTake();
        practice.failTake(OnboardingPracticeError::translationTargetMissing, practice.generation());
        break;
    case PracticeScene::glossaryAddFirst:
        // Only the start action is sent and nothing follows it, so the picture shows how the page
        // answers a start when this test has added no term.
        practice.handleHotkeyAction(RecordingHotkeyAction::start);
        break;
    case PracticeScene::glossaryNotRecognized:
        takeWithResult(QStringLiteral("Our new project is called blinker."));
        break;
    }
    shell->setCanContinue(canContinueNow());
    clock.advance(1s);
    // One round can post further layout or paint events, so several are run before the grab.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();

    // A format without alpha lets the pixels be compared directly with the opaque window colour.
    const QImage image = root.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString folderPath = QDir(testing::buildDir()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folderPath);
    EXPECT_TRUE(image.save(
        QDir(folderPath).filePath(QStringLiteral("onboarding-practice-%1.png").arg(QLatin1String(rendering.name)))));

    // The left column carries the page's cards: the tinted sample or term card is drawn.
    const QImage left = image.copy(0, 0, image.width() / 2, image.height());
    const QColor window = root.palette().color(QPalette::Window);
    int tinted = 0;
    for (int y = 0; y < left.height(); y += 2)
        for (int x = 0; x < left.width(); x += 2)
            if (QColor(left.pixel(x, y)) != window)
                ++tinted;
    // One pixel in four is sampled, so 5000 hits stand for about 20,000 differing pixels. A left
    // half filled with nothing but the window colour would count none.
    EXPECT_GT(tinted, 5000) << rendering.name;
}

// The look is written twice in each row, in the name and in the flag, and the two must agree by
// hand: the file is named after the first and painted after the second.
INSTANTIATE_TEST_SUITE_P(
    Scenes, OnboardingPracticeScreens,
    ::testing::Values(PracticeRendering{"cleanup-fresh-light", PracticeScene::cleanupFresh, false},
                      PracticeRendering{"cleanup-fresh-dark", PracticeScene::cleanupFresh, true},
                      PracticeRendering{"cleanup-failed-light", PracticeScene::cleanupFailed, false},
                      PracticeRendering{"cleanup-failed-dark", PracticeScene::cleanupFailed, true},
                      PracticeRendering{"translation-second-stage-light", PracticeScene::translationSecondStage, false},
                      PracticeRendering{"translation-second-stage-dark", PracticeScene::translationSecondStage, true},
                      PracticeRendering{"glossary-add-first-light", PracticeScene::glossaryAddFirst, false},
                      PracticeRendering{"glossary-add-first-dark", PracticeScene::glossaryAddFirst, true},
                      PracticeRendering{"glossary-not-recognized-light", PracticeScene::glossaryNotRecognized, false},
                      PracticeRendering{"glossary-not-recognized-dark", PracticeScene::glossaryNotRecognized, true},
                      PracticeRendering{"translation-second-stage-zh-light", PracticeScene::translationSecondStage, false,
                                        AppLanguage::zhHans},
                      PracticeRendering{"glossary-add-first-zh-dark", PracticeScene::glossaryAddFirst, true,
                                        AppLanguage::zhHans}),
    [](const ::testing::TestParamInfo<PracticeRendering> &info) {
        // GoogleTest allows no dashes in test names, so "cleanup-fresh-light" becomes
        // "cleanup_fresh_light" here, while the file keeps its dashes.
        QString name = QLatin1String(info.param.name);
        return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
    });

} // namespace
} // namespace talvenor
