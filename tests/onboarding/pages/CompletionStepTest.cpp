#include "ProgressStoreFixture.h"

#include "core/LanguageManager.h"
#include "history/UsageStats.h"
#include "onboarding/pages/OnboardingCompletionStep.h"
#include "onboarding/practice/OnboardingCoordinator.h"
#include "platform/Bundle.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QTest>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

UsageStats completionStatsOf(qint64 characters, double seconds, double efficiency)
{
    UsageStats stats;
    stats.totalCharacters = characters;
    stats.totalDurationSeconds = seconds;
    stats.efficiencyMultiplier = efficiency;
    return stats;
}

// 1000 characters in 500 s: 120 characters a minute, 1.5 times typing.
UsageStats completionComparisonStats()
{
    return completionStatsOf(1000, 500, 1.5);
}

// The completion step of a coordinator on the completion step, under a manual clock.
class CompletionBench {
public:
    explicit CompletionBench(const UsageStats &stats, QList<OnboardingStep> steps = onboardingStep::allSteps(),
                             bool reduceMotion = false)
        : coordinator({.steps = steps, .startStep = OnboardingStep::completion, .defaults = store.store, .clock = clock})
        , model({.coordinator = coordinator,
                 .clock = clock,
                 .counter = OnboardingCompletionCounter::from(stats),
                 .reduceMotion = reduceMotion,
                 .openGeneralSettings = [this] { ++settingsOpened; }})
    {
    }

    // Frames of 16 ms until `milliseconds` have passed.
    void play(int milliseconds)
    {
        for (int played = 0; played < milliseconds; played += 16)
            clock.advance(16ms);
    }
    double elapsed() const { return model.presentation().elapsedMilliseconds; }

    talvenor::testing::ProgressStoreFixture store;
    talvenor::testing::ManualClock clock;
    OnboardingCoordinator coordinator;
    int settingsOpened = 0;
    OnboardingCompletionStepModel model;
};

} // namespace

TEST(CompletionTimeline, EachPartAppearsAtItsMillisecond)
{
    // Figures, then the block, the three tiles 300 ms apart, the actions, and the end.
    const struct {
        const char *name;
        UsageStats stats;
        double cycle;
        double block; // when the block starts gliding into place; none without figures
        double firstTile;
    } cases[] = {
        {"none", UsageStats{}, 1200, -1, 0},
        {"speed only", completionStatsOf(100, 90, 0.5), 2800, 1050, 1600},
        {"comparison", completionComparisonStats(), 3600, 1850, 2400},
    };
    for (const auto &row : cases) {
        OnboardingCompletionPresentation presentation(OnboardingCompletionCounter::from(row.stats));
        ASSERT_EQ(presentation.cycleMilliseconds(), row.cycle) << row.name;
        const OnboardingCompletionTimeline timeline(presentation);
        EXPECT_EQ(timeline.hasAchievement(), row.block >= 0) << row.name;
        const auto at = [&](double milliseconds) {
            presentation.elapsedMilliseconds = milliseconds;
            return timeline;
        };
        for (int tile = 0; tile < 3; ++tile) {
            const double start = row.firstTile + 300 * tile;
            EXPECT_EQ(at(start).tileOpacity(tile), 0) << row.name << tile;
            EXPECT_NEAR(at(start + 150).tileOpacity(tile), 0.875, 1e-9) << row.name << tile;
            EXPECT_EQ(at(start + 300).tileOpacity(tile), 1) << row.name << tile;
        }
        const double actions = row.firstTile + 900;
        EXPECT_EQ(at(actions).actionsOpacity(), 0) << row.name;
        EXPECT_EQ(at(actions + 300).actionsOpacity(), 1) << row.name;
        EXPECT_EQ(actions + 300, row.cycle) << row.name;
        if (row.block >= 0) {
            EXPECT_EQ(at(row.block).blockPlacement(), 0) << row.name;
            EXPECT_DOUBLE_EQ(at(row.block).blockScale(), 1.5) << row.name;
            EXPECT_DOUBLE_EQ(at(row.block + 275).blockPlacement(), 0.5) << row.name;
            EXPECT_EQ(at(row.block + 550).blockPlacement(), 1) << row.name;
            EXPECT_EQ(at(row.block + 550).blockOffset(700, 200), 0) << row.name;
            EXPECT_EQ(at(0).blockOffset(700, 200), 150) << row.name;
        }
    }
}

TEST(CompletionStep, ThePresentationPlaysInSixteenMillisecondFramesAndThenActs)
{
    CompletionBench bench(completionComparisonStats());
    EXPECT_FALSE(bench.model.isRunning()) << "nothing plays before the page shows";
    bench.model.setVisible(true);
    ASSERT_TRUE(bench.model.isRunning());
    bench.clock.advance(16ms);
    EXPECT_DOUBLE_EQ(bench.elapsed(), 16);

    bench.play(784);
    EXPECT_DOUBLE_EQ(bench.elapsed(), 800);
    EXPECT_EQ(bench.model.presentation().counter.displayedMultiplier(), QStringLiteral("1.5"));
    EXPECT_EQ(bench.model.presentation().counter.displayedSpeed(), QStringLiteral("0"));
    bench.play(3600 - 800 - 16);
    EXPECT_FALSE(bench.model.isInteractive());
    bench.model.finishOnboarding();
    bench.model.practiceAgain();
    EXPECT_EQ(bench.settingsOpened, 0) << "actions before the end do nothing";
    EXPECT_EQ(bench.coordinator.step(), OnboardingStep::completion);

    bench.play(32);
    EXPECT_EQ(bench.elapsed(), 3600);
    EXPECT_FALSE(bench.model.isRunning());
    EXPECT_TRUE(bench.model.isInteractive());
    EXPECT_EQ(bench.model.presentation().counter.displayedSpeed(), QStringLiteral("120"));
    EXPECT_EQ(bench.clock.activeTimerCount(), 0);
}

TEST(CompletionStep, HidingPausesTheSequenceAndShowingResumesIt)
{
    CompletionBench bench(UsageStats{});
    bench.model.setVisible(true);
    bench.play(1000);
    ASSERT_NEAR(bench.elapsed(), 1008, 16);
    const double shown = bench.elapsed();

    bench.model.setVisible(false);
    bench.clock.advance(5s);
    EXPECT_EQ(bench.elapsed(), shown);
    EXPECT_TRUE(bench.model.presentation().isCancelled);

    bench.model.setVisible(true);
    bench.clock.advance(16ms);
    EXPECT_DOUBLE_EQ(bench.elapsed(), shown + 16) << "resumes from where it was, not from 0";
    bench.play(200);
    EXPECT_TRUE(bench.model.isInteractive());

    // An ended sequence stays ended, and is interactive again once shown again.
    bench.model.setVisible(false);
    EXPECT_FALSE(bench.model.isInteractive());
    bench.model.setVisible(true);
    EXPECT_TRUE(bench.model.isInteractive());
    EXPECT_FALSE(bench.model.isRunning());
}

TEST(CompletionStep, ReduceMotionJumpsToTheEnd)
{
    CompletionBench first(completionComparisonStats(), onboardingStep::allSteps(), true);
    first.model.setVisible(true);
    EXPECT_TRUE(first.model.isInteractive()) << "at once, on the first run";
    EXPECT_EQ(first.model.presentation().counter.displayedSpeed(), QStringLiteral("120"));
    EXPECT_FALSE(first.model.isRunning());

    CompletionBench midway(completionComparisonStats());
    midway.model.setVisible(true);
    midway.play(500);
    midway.model.setReduceMotion(true);
    EXPECT_EQ(midway.elapsed(), 3600);
    EXPECT_TRUE(midway.model.isInteractive());
}

TEST(CompletionStep, AClosedWindowStopsEverythingForGood)
{
    CompletionBench bench(UsageStats{});
    bench.model.setVisible(true);
    bench.play(400);
    bench.model.handleWindowWillClose();
    const double stopped = bench.elapsed();
    bench.play(2000);
    EXPECT_EQ(bench.elapsed(), stopped);
    bench.model.setVisible(false);
    bench.model.setVisible(true);
    bench.model.setReduceMotion(true);
    EXPECT_EQ(bench.elapsed(), stopped);
    EXPECT_FALSE(bench.model.isInteractive());
    bench.model.finishOnboarding();
    EXPECT_EQ(bench.settingsOpened, 0);
}

TEST(CompletionStep, StartCompletesOnceAndHandsOverToTheSettings)
{
    CompletionBench bench(UsageStats{});
    bench.model.setVisible(true);
    bench.play(1200);
    ASSERT_TRUE(bench.model.isInteractive());
    bench.model.finishOnboarding();
    EXPECT_EQ(bench.settingsOpened, 1);
    EXPECT_TRUE(OnboardingCoordinator::isOnboardingCompleted(bench.store.store));
    EXPECT_FALSE(bench.model.isInteractive()) << "completing disables the page";
    bench.model.finishOnboarding();
    EXPECT_EQ(bench.settingsOpened, 1);
}

TEST(CompletionStep, PractiseAgainReturnsToTheHotkeyPageOnlyWhenThereIsOne)
{
    CompletionBench withHotkey(UsageStats{});
    withHotkey.model.setVisible(true);
    withHotkey.play(1200);
    withHotkey.model.practiceAgain();
    EXPECT_EQ(withHotkey.coordinator.step(), OnboardingStep::hotkey);

    CompletionBench withoutHotkey(UsageStats{}, {OnboardingStep::permissions, OnboardingStep::completion});
    withoutHotkey.model.setVisible(true);
    withoutHotkey.play(1200);
    ASSERT_TRUE(withoutHotkey.model.isInteractive());
    withoutHotkey.model.practiceAgain();
    EXPECT_EQ(withoutHotkey.coordinator.step(), OnboardingStep::completion);
    EXPECT_TRUE(withoutHotkey.store.writes.isEmpty());
}

namespace {

class CompletionPage : public ::testing::Test {
protected:
    QTemporaryDir folder;
    PreferenceStore preferences{folder.filePath(QStringLiteral("prefs.json"))};
    LanguageManager language{preferences, Bundle({QDir(talvenor::testing::sourceDir()).filePath(QStringLiteral("resources"))}),
                             [] { return QStringList{QStringLiteral("en")}; }};

    std::unique_ptr<OnboardingCompletionStep> makePage(
        CompletionBench &bench, std::function<std::optional<ModelRole>(OnboardingPracticeKind)> missingService = {},
        std::function<void(ModelRole)> openServiceSetup = {})
    {
        language.setLanguage(AppLanguage::en);
        // The page drives its own model; the bench's model stands idle.
        auto page = std::make_unique<OnboardingCompletionStep>(OnboardingCompletionStep::Dependencies{
            .model = {.coordinator = bench.coordinator,
                      .clock = bench.clock,
                      .counter = bench.model.presentation().counter,
                      .openGeneralSettings = [&bench] { ++bench.settingsOpened; }},
            .language = language,
            .missingService = std::move(missingService),
            .openServiceSetup = std::move(openServiceSetup)});
        page->resize(1080, 750);
        return page;
    }
};

} // namespace

TEST_F(CompletionPage, TheFiguresCountUpInPlaceWhileTheBlockGlidesFromTheCentre)
{
    CompletionBench bench(completionComparisonStats());
    auto page = makePage(bench);
    page->show();
    QApplication::processEvents();
    EXPECT_EQ(page->shownLargeFigure(), QStringLiteral("0.0×"));
    EXPECT_EQ(page->shownSmallFigure(), QStringLiteral("0 chars/min"));
    const QRectF start = page->drawnBlockRect();
    EXPECT_NEAR(start.center().y(), page->height() / 2.0, 1) << "enlarged at the page's centre";
    EXPECT_NEAR(start.width(), page->achievementBlock().width() * 1.5, 1);
    EXPECT_FALSE(page->scrollArea().verticalScrollBar()->isEnabled());
    EXPECT_FALSE(page->actions().isEnabled());

    bench.play(3616);
    EXPECT_EQ(page->shownLargeFigure(), QStringLiteral("1.5×"));
    EXPECT_EQ(page->shownSmallFigure(), QStringLiteral("120 chars/min"));
    const QRectF end = page->drawnBlockRect();
    const QRect place(page->achievementBlock().mapTo(page.get(), QPoint(0, 0)), page->achievementBlock().size());
    EXPECT_EQ(end, QRectF(place));
    for (int tile = 0; tile < 3; ++tile)
        EXPECT_EQ(page->tileOpacity(tile), 1);
    EXPECT_EQ(page->actionsOpacity(), 1);
    EXPECT_TRUE(page->actions().isEnabled());
    EXPECT_TRUE(page->scrollArea().verticalScrollBar()->isEnabled());
}

TEST_F(CompletionPage, WithoutFiguresThereIsNoBlockAndReturnStartsOnlyAtTheEnd)
{
    CompletionBench bench(completionStatsOf(300, 0, 1.0)); // characters without a duration
    auto page = makePage(bench);
    page->show();
    QApplication::processEvents();
    EXPECT_FALSE(page->achievementBlock().isVisible());
    const QLabel *skipped = page->practiceSkippedNote();
    ASSERT_NE(skipped, nullptr) << "a page without figures says that the practice was skipped";
    EXPECT_TRUE(skipped->isVisible());
    EXPECT_EQ(skipped->y(), 0) << "the note opens the column, without a block's space above it";
    EXPECT_GT(page->tile(0).y(), skipped->geometry().bottom()) << "the tiles follow the note";

    const auto pressReturn = [&page] {
        page->activateWindow();
        page->setFocus();
        QTest::keyClick(page.get(), Qt::Key_Return);
    };
    bench.play(600);
    pressReturn();
    EXPECT_EQ(bench.settingsOpened, 0);
    bench.play(620);
    pressReturn();
    EXPECT_EQ(bench.settingsOpened, 1);
}

TEST_F(CompletionPage, CompletingDisablesTheWholePage)
{
    CompletionBench bench(UsageStats{});
    auto page = makePage(bench);
    page->show();
    bench.play(1216);
    ASSERT_TRUE(page->startButton().isEnabled());
    page->startButton().click();
    EXPECT_EQ(bench.settingsOpened, 1);
    EXPECT_FALSE(page->scrollArea().isEnabled());
    EXPECT_FALSE(page->startButton().isEnabled());
    page->startButton().click();
    EXPECT_EQ(bench.settingsOpened, 1);
}

TEST_F(CompletionPage, TheSignalOfInteractivityFollowsThePresentation)
{
    CompletionBench bench(UsageStats{});
    auto page = makePage(bench);
    QList<bool> reported;
    QObject::connect(page.get(), &OnboardingCompletionStep::interactiveChanged, [&](bool on) { reported.append(on); });
    page->show();
    bench.play(1216);
    page->hide();
    EXPECT_EQ(reported, (QList<bool>{true, false}));
}

// After a speech-only first run the cleanup and translation tiles say that they need a language
// model and could not be tried, with a link to where one is set up, instead of promising what
// they do; the glossary, which needs only speech, keeps its line. In both languages; once a
// language model is set up the promises are back.
TEST_F(CompletionPage, FeaturesWithoutTheirServiceSayWhatIsMissingAndLeadToItsSetUp)
{
    CompletionBench bench(completionComparisonStats());
    bool hasLanguageModel = false;
    QList<ModelRole> opened;
    auto page = makePage(
        bench,
        [&hasLanguageModel](OnboardingPracticeKind kind) -> std::optional<ModelRole> {
            if (kind == OnboardingPracticeKind::glossary || hasLanguageModel)
                return std::nullopt;
            return ModelRole::language;
        },
        [&opened](ModelRole role) { opened.append(role); });
    page->show();
    QApplication::processEvents();
    page->tileSetUpLink(0).click();
    EXPECT_TRUE(opened.isEmpty()) << "nothing acts before the presentation has ended";
    bench.play(3616);

    const char *promises[] = {"onboarding.completion.cleanup", "onboarding.completion.translation",
                              "onboarding.completion.glossary"};
    for (const AppLanguage shown : {AppLanguage::en, AppLanguage::zhHans}) {
        SCOPED_TRACE(shown == AppLanguage::en ? "en" : "zh-Hans");
        language.setLanguage(shown);
        QApplication::processEvents();
        const QString needs = language.localized(QStringLiteral("onboarding.completion.needs_language_model"));
        const QString setUp = language.localized(QStringLiteral("onboarding.practice.set_up_language_model"));
        ASSERT_NE(needs, QStringLiteral("onboarding.completion.needs_language_model")) << "shows raw";
        ASSERT_NE(setUp, QStringLiteral("onboarding.practice.set_up_language_model")) << "shows raw";
        for (const int tile : {0, 1}) {
            EXPECT_EQ(page->tileDetail(tile).text(), needs) << tile;
            EXPECT_NE(page->tileDetail(tile).text(), language.localized(QLatin1String(promises[tile]))) << tile;
            EXPECT_TRUE(page->tileSetUpLink(tile).isVisible()) << tile;
            EXPECT_EQ(page->tileSetUpLink(tile).text(), setUp) << tile;
        }
        EXPECT_EQ(page->tileDetail(2).text(), language.localized(QLatin1String(promises[2])));
        EXPECT_FALSE(page->tileSetUpLink(2).isVisible());
    }
    page->tileSetUpLink(1).click();
    EXPECT_EQ(opened, QList<ModelRole>{ModelRole::language});

    hasLanguageModel = true;
    page->refreshSetUp();
    for (const int tile : {0, 1, 2}) {
        EXPECT_EQ(page->tileDetail(tile).text(), language.localized(QLatin1String(promises[tile]))) << tile;
        EXPECT_FALSE(page->tileSetUpLink(tile).isVisible()) << tile;
    }
}
