/*
 * Checks how activity samples become the bars of the dashboard's output chart. The tests fix a
 * calendar, a current day and a locale, pass them with samples to outputTrend and compare the bars
 * it returns, which run oldest first and end with the current day or week. trendBarHeight is also
 * tested by itself, because the heights expected from outputTrend follow its scale and its floors.
 */
#include "DashboardTestCalendars.h"

#include "screens/dashboard/OutputTrend.h"

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

const QDate kTrendToday(2026, 3, 12); // a Thursday
const QLocale kTrendLocale(QStringLiteral("en_US"));
constexpr AppLanguage kChinese = AppLanguage::zhHans; // writes 3/2 and 3/2–3/8

// A bar is count / maximum * 122 high, so 500 of 1000 gives 61. Two floors apply: 50 of 1000 would
// be 6.1 and is raised to 10, while a count of 0 gets 4, which keeps an empty slot lower than the
// smallest bar with activity.
TEST(TrendBarHeight, ScalesToTheBusiestBarWithAFloor)
{
    EXPECT_EQ(trendBarHeight(1000, 1000), 122);
    EXPECT_EQ(trendBarHeight(500, 1000), 61);
    EXPECT_EQ(trendBarHeight(50, 1000), 10);
    EXPECT_EQ(trendBarHeight(0, 1000), 4);
    EXPECT_EQ(trendBarHeight(0, 1), 4);
}

TEST(OutputTrend, WithoutActivityTwelveEmptyBars)
{
    const DashboardCalendar calendar = berlinMonday();
    const OutputTrend trend =
        outputTrend({}, DashboardActivityPeriod::day, at(calendar, kTrendToday), calendar, kChinese, kTrendLocale);
    // The maximum stays at 1 without samples, so a count of 0 still has a nonzero divisor.
    EXPECT_EQ(trend.maximum, 1);
    EXPECT_FALSE(trend.weekChange);
    ASSERT_EQ(trend.bars.size(), 12);
    for (const OutputTrendBar &bar : trend.bars) {
        EXPECT_EQ(bar.height, 4);
        EXPECT_EQ(bar.opacity, 0.13);
        EXPECT_EQ(bar.countText, QStringLiteral(" "));
        EXPECT_TRUE(bar.tooltip.endsWith(QStringLiteral(", — dashboard.chars_per_minute_unit")))
            << bar.tooltip.toStdString();
    }
    EXPECT_EQ(trend.bars.first().label, QStringLiteral("3/1"));
    EXPECT_EQ(trend.bars.last().label, QStringLiteral("3/12"));
}

TEST(OutputTrend, DailyBarsCarryCountsHeightsAndTooltips)
{
    const DashboardCalendar calendar = berlinMonday();
    // The numbers after the date are characters and seconds. The samples are listed newest first,
    // yet the bars must come out in date order.
    const QList<DashboardActivitySample> samples{sampleOn(calendar, kTrendToday, 1000, 60),
                                                 sampleOn(calendar, kTrendToday.addDays(-1), 1234, 90),
                                                 sampleOn(calendar, kTrendToday.addDays(-2), 50, 0)};
    const OutputTrend trend =
        outputTrend(samples, DashboardActivityPeriod::day, at(calendar, kTrendToday), calendar, kChinese, kTrendLocale);
    ASSERT_EQ(trend.bars.size(), 12);
    EXPECT_EQ(trend.maximum, 1234);
    const OutputTrendBar &yesterday = trend.bars[10];
    EXPECT_EQ(yesterday.countText, QStringLiteral("1,234"));
    EXPECT_EQ(yesterday.height, 122);
    EXPECT_EQ(yesterday.opacity, 0.72);
    // The 90 seconds are cut to 1 minute in the text, but the rate uses the exact time: 1234 / 1.5
    // = 822.67, rounded to 823.
    EXPECT_EQ(yesterday.tooltip, QStringLiteral("3/11: 1,234 dashboard.chars_unit, 1 dashboard.minutes_unit, "
                                                "823 dashboard.chars_per_minute_unit"));
    // About 98.87: heights keep their fraction.
    EXPECT_DOUBLE_EQ(trend.bars[11].height, 1000.0 / 1234 * 122);
    // 50 / 1234 * 122 is about 4.94, so the floor of 10 applies.
    EXPECT_EQ(trend.bars[9].height, 10);
    // With 0 seconds there is nothing to divide by, and a dash replaces the rate.
    EXPECT_TRUE(trend.bars[9].tooltip.contains(QStringLiteral("0 dashboard.seconds_unit, — ")));
}

TEST(OutputTrend, WeeklyBarsRunFromTheFirstWeekdayAndCarryTheWeekChange)
{
    const DashboardCalendar calendar{QTimeZone("Europe/Berlin"), Qt::Monday};
    const QList<DashboardActivitySample> samples{sampleOn(calendar, QDate(2026, 2, 23), 200),
                                                 sampleOn(calendar, QDate(2026, 3, 2), 250),
                                                 sampleOn(calendar, kTrendToday, 9999)};
    const OutputTrend trend =
        outputTrend(samples, DashboardActivityPeriod::week, at(calendar, kTrendToday), calendar, kChinese, kTrendLocale);
    ASSERT_EQ(trend.bars.size(), 12);
    EXPECT_EQ(trend.bars[11].label, QStringLiteral("3/9–3/15")); // the current, unfinished week
    EXPECT_EQ(trend.bars[10].label, QStringLiteral("3/2–3/8"));
    EXPECT_EQ(trend.bars[10].countText, QStringLiteral("250"));
    // Eleven weeks before Monday 3/9, across the turn of the year.
    EXPECT_EQ(trend.bars[0].label, QStringLiteral("12/22–12/28"));
    ASSERT_TRUE(trend.weekChange);
    // The change compares the last two finished weeks, (250 - 200) / 200 = 25 percent. The 9999 of
    // the current week must not enter it.
    EXPECT_EQ(*trend.weekChange, (DashboardWeekChange{DashboardWeekChange::Kind::percent, 25.0}));

    const DashboardCalendar sundayFirst{QTimeZone("Europe/Berlin"), Qt::Sunday};
    // With Sunday as the first weekday, the week that holds Thursday 3/12 starts one day earlier.
    EXPECT_EQ(outputTrend(samples, DashboardActivityPeriod::week, at(sundayFirst, kTrendToday), sundayFirst, kChinese,
                          kTrendLocale)
                  .bars[11]
                  .label,
              QStringLiteral("3/8–3/14"));
}

} // namespace
