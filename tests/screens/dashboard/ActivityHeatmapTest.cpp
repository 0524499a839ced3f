#include "DashboardTestCalendars.h"

#include "screens/dashboard/ActivityHeatmap.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

const QDate kHeatmapToday(2025, 6, 14); // a Saturday

QList<DashboardActivityBucket> yearOfDays(const DashboardCalendar &calendar, QDate today = kHeatmapToday)
{
    QList<DashboardActivitySample> samples;
    for (int i = 0; i < 365; i += 3)
        samples.append(sampleOn(calendar, today.addDays(-i), 100, 60, 1 + i % 5));
    return activityBuckets(samples, DashboardActivityPeriod::day, 365, at(calendar, today), calendar);
}

// The width that shows exactly `columns` week columns.
double widthFor(int columns)
{
    return columns * 15.0 - 4;
}

TEST(HeatmapCellOpacity, GrowsWithTheLogarithmUpToTheBusiestDay)
{
    EXPECT_EQ(heatmapCellOpacity(0, 10), 0.1);
    EXPECT_EQ(heatmapCellOpacity(-2, 10), 0.1);
    EXPECT_DOUBLE_EQ(heatmapCellOpacity(10, 10), 1.0);
    EXPECT_DOUBLE_EQ(heatmapCellOpacity(1, 1), 1.0);
    EXPECT_DOUBLE_EQ(heatmapCellOpacity(3, 10), 0.22 + 0.78 * std::pow(std::log(4.0) / std::log(11.0), 1.4));
    EXPECT_LT(heatmapCellOpacity(1, 10), heatmapCellOpacity(2, 10));
    EXPECT_DOUBLE_EQ(heatmapCellOpacity(20, 10), 1.0); // never beyond full
}

TEST(ActivityHeatmap, ShowsTheNewestColumnsThatFitAndNamesTheirSpan)
{
    const DashboardCalendar calendar{QTimeZone("Europe/Berlin"), Qt::Sunday};
    ActivityHeatmap heatmap(calendar);
    heatmap.setBuckets(yearOfDays(calendar), 0);
    ASSERT_EQ(heatmap.weeks().size(), 53);
    EXPECT_EQ(heatmap.maximum(), 5);

    // Not measured yet: one column, the newest week (a Saturday today closes a full Sunday week).
    EXPECT_EQ(heatmap.visibleWeekCount(), 1);
    EXPECT_EQ(heatmap.visibleDates().size(), 7);
    EXPECT_EQ(calendar.day(heatmap.visibleDates().last()), kHeatmapToday);

    heatmap.setAvailableWidth(widthFor(15));
    EXPECT_EQ(heatmap.visibleWeekCount(), 15);
    EXPECT_EQ(heatmap.visibleWeeks().first(), heatmap.weeks()[38]);
    EXPECT_EQ(heatmap.caption(), QStringLiteral("2025/3/2–2025/6/14"));

    heatmap.setAvailableWidth(1000);
    EXPECT_EQ(heatmap.visibleWeekCount(), 53);
    EXPECT_EQ(heatmap.caption(), QStringLiteral("dashboard.past_year"));

    ActivityHeatmap empty(calendar);
    empty.setBuckets({}, 0);
    empty.setAvailableWidth(1000);
    EXPECT_EQ(empty.visibleWeekCount(), 0);
    EXPECT_FALSE(empty.caption());
}

TEST(ActivityHeatmap, SelectionIsClearedByNewStatisticsAndByItsWeekDroppingOff)
{
    const DashboardCalendar calendar = berlinMonday();
    ActivityHeatmap heatmap(calendar);
    heatmap.setBuckets(yearOfDays(calendar), 4);
    heatmap.setAvailableWidth(widthFor(10));
    const QSignalSpy changes(&heatmap, &ActivityHeatmap::changed);

    // An empty day can be picked and reads as zero.
    const DashboardActivityBucket quiet = heatmap.buckets()[heatmap.buckets().size() - 2];
    ASSERT_EQ(quiet.recordingCount, 0);
    heatmap.toggle(quiet.date);
    EXPECT_EQ(heatmap.selectedBucket(), quiet);
    heatmap.toggle(quiet.date);
    EXPECT_FALSE(heatmap.selectedBucket());

    // Rebuilt with the same statistics: a visible selection stays.
    const QDateTime older = heatmap.visibleDates()[7]; // in the second visible column
    heatmap.toggle(older);
    heatmap.setBuckets(yearOfDays(calendar), 4);
    EXPECT_EQ(heatmap.selection().date, older);
    // Narrower, but its column still shows.
    heatmap.setAvailableWidth(widthFor(9));
    EXPECT_EQ(heatmap.selection().date, older);
    // Narrower still: its column drops off, and widening again does not bring it back.
    heatmap.setAvailableWidth(widthFor(8));
    EXPECT_FALSE(heatmap.selection().date);
    heatmap.setAvailableWidth(widthFor(10));
    EXPECT_FALSE(heatmap.selection().date);

    // A dictation counted (the version moves) clears whatever was selected.
    heatmap.toggle(heatmap.buckets().last().date);
    heatmap.setBuckets(yearOfDays(calendar), 5);
    EXPECT_FALSE(heatmap.selection().date);
    EXPECT_GE(changes.size(), 8);

    // The next day moves the columns; the selected day stays while it is still shown.
    heatmap.toggle(heatmap.buckets().last().date);
    const QDateTime selected = *heatmap.selection().date;
    heatmap.setBuckets(yearOfDays(calendar, kHeatmapToday.addDays(1)), 5);
    EXPECT_EQ(heatmap.selection().date, selected);
}

TEST(ActivityHeatmap, DescribesADayForAssistiveTechnology)
{
    const DashboardCalendar calendar = berlinMonday();
    ActivityHeatmap heatmap(calendar);
    const DashboardActivityBucket day{calendar.startOfDay(QDate(2025, 3, 7)), 500, 3660, 4};
    EXPECT_EQ(heatmap.accessibleLabel(day),
              QStringLiteral("2025/3/7, 4 dashboard.recordings, 1 dashboard.hours_unit 1 dashboard.minutes_unit "
                             "dashboard.voice_duration"));
}

} // namespace
