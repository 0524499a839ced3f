/*
 * Checks how usage statistics become the speed and multiplier figures of the completion page, how
 * those figures count up, and how the clock behind them runs. Statistics go through
 * OnboardingCompletionCounter::from, and the counter is handed to an
 * OnboardingCompletionPresentation. The presentation's start returns a generation number; tick
 * takes that number with the seconds since that start and moves both the presentation's
 * milliseconds and the counter's seconds. The table tests cover derived values and ticks that must
 * be ignored, while the fixture tests follow a run through its cycle.
 */
#include "history/UsageStats.h"
#include "onboarding/practice/OnboardingCompletionPresentation.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace talvenor {
namespace {

using Achievement = OnboardingCompletionAchievement;
using Kind = Achievement::Kind;

// NaN compares false with everything, so a plain "not above zero" test lets it through; the rows
// using it need a real finiteness check to come out right.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Sets only the three fields these tests vary. Speed comes out as characters a minute: 100
// characters in 90 seconds give 100 / 90 * 60 = 66.67, shown as 67.
UsageStats stats(qint64 characters, double seconds, double multiplier)
{
    UsageStats result;
    result.totalCharacters = characters;
    result.totalDurationSeconds = seconds;
    result.efficiencyMultiplier = multiplier;
    return result;
}

struct AchievementCase {
    const char *name;
    UsageStats stats;
    Achievement expected;
    // Seconds the count-up takes: 0.8 for each figure shown, so 0 without figures, 0.8 for speed
    // only and 1.6 for a comparison.
    double expectedDuration;
    // With figures the cycle is the count-up plus 2000 ms, so 800 + 2000 = 2800 and 1600 + 2000 =
    // 3600. Without figures it is a flat 1200.
    double expectedCycleMilliseconds;
};

class CompletionAchievementTest : public ::testing::TestWithParam<AchievementCase> {};

// The achievement is derived twice, directly and through the counter, and both must agree, since
// the counter's durations depend on which kind it is.
TEST_P(CompletionAchievementTest, FiguresDurationAndCycle)
{
    const AchievementCase &row = GetParam();
    EXPECT_EQ(Achievement::from(row.stats), row.expected);
    const OnboardingCompletionCounter counter = OnboardingCompletionCounter::from(row.stats);
    EXPECT_EQ(counter.achievement, row.expected);
    EXPECT_DOUBLE_EQ(counter.duration, row.expectedDuration);
    EXPECT_EQ(counter.elapsed, 0);
    EXPECT_DOUBLE_EQ(OnboardingCompletionPresentation(counter).cycleMilliseconds(), row.expectedCycleMilliseconds);
    // Both targets must be zero even when a speed could be computed, as in MultiplierZero, where
    // 100 characters in 90 seconds are valid on their own.
    if (row.expected.kind == Kind::none) {
        EXPECT_EQ(counter.speed, 0);
        EXPECT_EQ(counter.multiplier, 0);
    }
}

// The rows up to MultiplierInfinite must lose both figures, even if just one input is unusable. In
// TinyDurationOverflowsTheSpeed all inputs are finite and positive, yet 100 / 1e-307 is 1e309,
// above the largest double of about 1.8e308, so the computed speed needs checking too. The last
// three rows show the choice of kind: 0.5 gives speed only, while exactly 1.0 already counts as a
// comparison.
INSTANTIATE_TEST_SUITE_P(
    Onboarding, CompletionAchievementTest,
    ::testing::Values(
        AchievementCase{"NoCharacters", stats(0, 90, 2), Achievement::none(), 0, 1200},
        AchievementCase{"NegativeCharacters", stats(-5, 90, 2), Achievement::none(), 0, 1200},
        AchievementCase{"NoDuration", stats(100, 0, 2), Achievement::none(), 0, 1200},
        AchievementCase{"NegativeDuration", stats(100, -3, 2), Achievement::none(), 0, 1200},
        AchievementCase{"InfiniteDuration", stats(100, kInfinity, 2), Achievement::none(), 0, 1200},
        AchievementCase{"NaNDuration", stats(100, kNaN, 2), Achievement::none(), 0, 1200},
        AchievementCase{"TinyDurationOverflowsTheSpeed", stats(100, 1e-307, 2), Achievement::none(), 0, 1200},
        AchievementCase{"MultiplierZero", stats(100, 90, 0), Achievement::none(), 0, 1200},
        AchievementCase{"MultiplierNaN", stats(100, 90, kNaN), Achievement::none(), 0, 1200},
        AchievementCase{"MultiplierInfinite", stats(100, 90, kInfinity), Achievement::none(), 0, 1200},
        AchievementCase{"SlowerThanTyping", stats(100, 90, 0.5), Achievement::speedOnly(QStringLiteral("67")), 0.8,
                        2800},
        AchievementCase{"AsFastAsTyping", stats(100, 90, 1.0),
                        Achievement::comparison(QStringLiteral("1.0"), QStringLiteral("67")), 1.6, 3600},
        AchievementCase{"MultiplierRoundsToOneDecimal", stats(100, 90, 2.46),
                        Achievement::comparison(QStringLiteral("2.5"), QStringLiteral("67")), 1.6, 3600}),
    [](const ::testing::TestParamInfo<AchievementCase> &info) { return std::string(info.param.name); });

// The counter keeps unrounded targets, 66.6667 and 2.46; rounding to 67 and 2.5 belongs to the
// displayed text. For speed only it stores multiplier 0, not the 0.5 that was passed in.
TEST(CompletionCounterTest, CountsUpToTheFiguresOfTheStatistics)
{
    const OnboardingCompletionCounter comparison = OnboardingCompletionCounter::from(stats(100, 90, 2.46));
    EXPECT_NEAR(comparison.speed, 66.6667, 1e-3);
    EXPECT_DOUBLE_EQ(comparison.multiplier, 2.46);
    EXPECT_EQ(OnboardingCompletionCounter::from(stats(100, 90, 0.5)).multiplier, 0) << "speed only";
}

struct DisplayCase {
    const char *name;
    UsageStats stats;
    double elapsed;
    QString expectedSpeed;
    QString expectedMultiplier;
};

class CompletionCountUpTest : public ::testing::TestWithParam<DisplayCase> {};

// With two figures the multiplier counts during the first 0.8 s and the speed during the second.
// At 0.4 s a multiplier of 2.0 stands at 2.0 * 0.875 = 1.75, shown as 1.8, and the speed is still
// 0. At 1.2 s the speed is halfway through its own 0.8 s, so it shows 160 * 0.875 = 140.
TEST_P(CompletionCountUpTest, EasesTheFiguresIn)
{
    OnboardingCompletionCounter counter = OnboardingCompletionCounter::from(GetParam().stats);
    // Written directly, without a presentation, because from leaves the counter at 0 and only the
    // easing is under test here.
    counter.elapsed = GetParam().elapsed;
    EXPECT_EQ(counter.displayedSpeed(), GetParam().expectedSpeed);
    EXPECT_EQ(counter.displayedMultiplier(), GetParam().expectedMultiplier);
}

// 160 characters a minute, so that eased fractions show as whole numbers: at 0.4 s of 0.8 s the
// cubic ease-out stands at 87.5 %.
INSTANTIATE_TEST_SUITE_P(
    Onboarding, CompletionCountUpTest,
    ::testing::Values(
        DisplayCase{"SpeedOnlyAtStart", stats(160, 60, 0.5), 0, QStringLiteral("0"), QStringLiteral("0.0")},
        DisplayCase{"SpeedOnlyHalfway", stats(160, 60, 0.5), 0.4, QStringLiteral("140"), QStringLiteral("0.0")},
        DisplayCase{"SpeedOnlyDone", stats(160, 60, 0.5), 0.8, QStringLiteral("160"), QStringLiteral("0.0")},
        DisplayCase{"ComparisonSpeedWaitsForTheMultiplier", stats(160, 60, 2.0), 0.4, QStringLiteral("0"),
                    QStringLiteral("1.8")},
        DisplayCase{"ComparisonSpeedStillZeroAtItsStart", stats(160, 60, 2.0), 0.8, QStringLiteral("0"),
                    QStringLiteral("2.0")},
        DisplayCase{"ComparisonSpeedHalfway", stats(160, 60, 2.0), 1.2, QStringLiteral("140"), QStringLiteral("2.0")},
        DisplayCase{"ComparisonDone", stats(100, 90, 2.46), 1.6, QStringLiteral("67"), QStringLiteral("2.5")},
        DisplayCase{"NoFigures", stats(0, 0, 0), 0.5, QStringLiteral("0"), QStringLiteral("0.0")}),
    [](const ::testing::TestParamInfo<DisplayCase> &info) { return std::string(info.param.name); });

// ---- The presentation clock

class CompletionPresentationTest : public ::testing::Test {
protected:
    // A comparison, so the count-up lasts 1.6 s and the cycle 3600 ms; the numbers in the tests
    // below rest on these two lengths.
    OnboardingCompletionPresentation m_presentation{OnboardingCompletionCounter::from(stats(100, 90, 2.46))};
};

TEST_F(CompletionPresentationTest, ReduceMotionShowsTheFinalFiguresAtOnce)
{
    // No generation is handed out because there is nothing to tick: start itself moves both times
    // to their ends.
    EXPECT_EQ(m_presentation.start(/*reduceMotion=*/true), std::nullopt);
    EXPECT_FALSE(m_presentation.isActive);
    EXPECT_EQ(m_presentation.counter.elapsed, 1.6);
    EXPECT_EQ(m_presentation.elapsedMilliseconds, 3600);
    EXPECT_EQ(m_presentation.counter.displayedSpeed(), QStringLiteral("67"));
    EXPECT_TRUE(m_presentation.hasFinishedReveal());
}

TEST_F(CompletionPresentationTest, RunsToTheCycleLengthAndThenStaysFinished)
{
    const std::optional<int> generation = m_presentation.start(false);
    ASSERT_EQ(generation, 1);
    EXPECT_TRUE(m_presentation.isActive);

    m_presentation.tick(*generation, 1.2);
    EXPECT_EQ(m_presentation.elapsedMilliseconds, 1200);
    EXPECT_DOUBLE_EQ(m_presentation.counter.elapsed, 1.2);
    EXPECT_FALSE(m_presentation.hasFinishedReveal());

    m_presentation.tick(*generation, 2.5);
    EXPECT_EQ(m_presentation.counter.elapsed, 1.6) << "the count-up stops at its duration";
    // At 2.5 s the figures are complete, but the run stays active until the 3.6 s cycle is over.
    EXPECT_TRUE(m_presentation.isActive);

    m_presentation.tick(*generation, 9.0);
    EXPECT_EQ(m_presentation.elapsedMilliseconds, 3600) << "clamped to the cycle";
    EXPECT_FALSE(m_presentation.isActive);
    EXPECT_TRUE(m_presentation.hasFinishedReveal());

    EXPECT_EQ(m_presentation.start(false), std::nullopt) << "a finished run is not replayed";
    EXPECT_EQ(m_presentation.elapsedMilliseconds, 3600);
}

// A tick carries the time since its own start, not a step to add. After the second start the shown
// time therefore holds at 1000 ms until that start's own time passes it, and 1.5 s then gives
// 1500, not 2500.
TEST_F(CompletionPresentationTest, ASecondStartContinuesFromTheTimeShown)
{
    const int first = *m_presentation.start(false);
    m_presentation.tick(first, 1.0);
    const std::optional<int> second = m_presentation.start(false);
    ASSERT_EQ(second, 2);

    m_presentation.tick(first, 3.0);
    EXPECT_EQ(m_presentation.elapsedMilliseconds, 1000) << "the first start's ticks are stale";
    m_presentation.tick(*second, 0.016); // the new start counts from zero again
    EXPECT_EQ(m_presentation.elapsedMilliseconds, 1000);
    m_presentation.tick(*second, 1.5);
    EXPECT_EQ(m_presentation.elapsedMilliseconds, 1500);
}

struct IgnoredTickCase {
    const char *name;
    // Added to the generation that start returned, so -1 stands for a tick from an earlier start.
    int generationOffset;
    double seconds;
    bool cancel;
};

class IgnoredTickTest : public ::testing::TestWithParam<IgnoredTickCase> {};

TEST_P(IgnoredTickTest, ChangesNothing)
{
    const IgnoredTickCase &row = GetParam();
    // Speed only gives a cycle of 2800 ms, so a tick at 2.0 s would visibly move the clock if it
    // were accepted.
    OnboardingCompletionPresentation presentation{OnboardingCompletionCounter::from(stats(100, 90, 0.5))};
    const int generation = *presentation.start(false);
    presentation.tick(generation, 1.0);
    if (row.cancel)
        presentation.isCancelled = true;
    // A copy taken after the cancel, so that the comparison below isolates the effect of the
    // single tick.
    const OnboardingCompletionPresentation before = presentation;

    presentation.tick(generation + row.generationOffset, row.seconds);

    EXPECT_EQ(presentation.elapsedMilliseconds, before.elapsedMilliseconds);
    EXPECT_EQ(presentation.counter, before.counter);
    EXPECT_EQ(presentation.isActive, before.isActive);
}

INSTANTIATE_TEST_SUITE_P(Onboarding, IgnoredTickTest,
                         ::testing::Values(IgnoredTickCase{"OldGeneration", -1, 2.0, false},
                                           IgnoredTickCase{"NaNTime", 0, kNaN, false},
                                           IgnoredTickCase{"InfiniteTime", 0, kInfinity, false},
                                           IgnoredTickCase{"NegativeInfiniteTime", 0, -kInfinity, false},
                                           IgnoredTickCase{"AfterCancel", 0, 2.0, true},
                                           IgnoredTickCase{"EarlierTime", 0, 0.5, false}),
                         [](const ::testing::TestParamInfo<IgnoredTickCase> &info) { return std::string(info.param.name); });

// Having played past the cycle is not enough: hasFinishedReveal also depends on isCancelled, so
// cancelling takes back a reveal that had already finished.
TEST(CompletionPresentationCancelTest, ACancelledPresentationNeverBecomesInteractive)
{
    OnboardingCompletionPresentation presentation{OnboardingCompletionCounter::from(stats(0, 0, 0))};
    const int generation = *presentation.start(false);
    presentation.tick(generation, 1.3);
    ASSERT_TRUE(presentation.hasFinishedReveal()) << "1.2 s without figures";

    presentation.isCancelled = true;
    EXPECT_FALSE(presentation.hasFinishedReveal());
}

} // namespace
} // namespace talvenor
