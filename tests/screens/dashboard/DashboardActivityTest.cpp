/*
 * Checks how dictation samples become day and week buckets, and how those buckets feed the
 * heatmap's columns, its selection and the weekly comparison. Most tests pass in a fixed calendar
 * and a fixed "now", so neither the machine's clock nor its time zone affects them. One
 * daylight-saving test sends its events through a real statistics store, and the last test reads
 * the system calendar and runs only under a particular TZ setting.
 */
#include "DashboardActivityFixture.h"
#include "DashboardTestCalendars.h"

#include "screens/dashboard/DashboardActivity.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

const QDate kActivityToday(2026, 3, 18); // a Wednesday

// Turns bucket start times back into calendar dates, so that expectations can be written as plain
// days even where a day does not start at midnight.
QList<QDate> bucketDays(const QList<DashboardActivityBucket> &buckets, const DashboardCalendar &calendar)
{
    QList<QDate> days;
    for (const DashboardActivityBucket &bucket : buckets)
        days.append(calendar.day(bucket.date));
    return days;
}

TEST(ActivityBuckets, CountBelowOneGivesNothingAndNoSamplesGiveZeroBucketsEndingToday)
{
    const DashboardCalendar calendar = berlinMonday();
    EXPECT_TRUE(activityBuckets({}, DashboardActivityPeriod::day, 0, at(calendar, kActivityToday), calendar).isEmpty());
    EXPECT_TRUE(activityBuckets({}, DashboardActivityPeriod::day, -3, at(calendar, kActivityToday), calendar).isEmpty());

    // Today is one of the twelve, so the first bucket lies eleven days back: 7 March to 18 March.
    const QList<DashboardActivityBucket> buckets =
        activityBuckets({}, DashboardActivityPeriod::day, 12, at(calendar, kActivityToday), calendar);
    ASSERT_EQ(buckets.size(), 12);
    EXPECT_EQ(calendar.day(buckets.first().date), kActivityToday.addDays(-11));
    EXPECT_EQ(buckets.last().date, calendar.startOfDay(kActivityToday));
    for (const DashboardActivityBucket &bucket : buckets) {
        EXPECT_EQ(bucket.characters, 0);
        EXPECT_EQ(bucket.durationSeconds, 0);
        EXPECT_EQ(bucket.recordingCount, 0);
        EXPECT_EQ(bucket.date.time(), QTime(0, 0));
    }
}

// The window is 16 to 18 March. Samples outside it must be dropped, not moved into the nearest
// bucket: the 777 characters of 15 March would otherwise show up in buckets[0], and tomorrow's 999
// in buckets[2].
TEST(ActivityBuckets, SumsADayAndIgnoresNegativeFiguresFutureAndTooOldSamples)
{
    const DashboardCalendar calendar = berlinMonday();
    const QList<DashboardActivitySample> samples{
        sampleOn(calendar, kActivityToday, 100, 30, 1),
        sampleOn(calendar, kActivityToday, 50, 15, 2),
        {calendar.startOfDay(kActivityToday), -40, -5, -1},                // negative figures add nothing
        sampleOn(calendar, kActivityToday.addDays(1), 999, 99, 9),       // tomorrow: no bucket
        sampleOn(calendar, kActivityToday.addDays(-3), 777, 77, 7),      // before the first of 3 days
        {QDateTime(), 555, 55, 5},                               // no date at all
    };
    // One minute before midnight is still today, so a late "now" must not shift the window.
    const QList<DashboardActivityBucket> buckets =
        activityBuckets(samples, DashboardActivityPeriod::day, 3, at(calendar, kActivityToday, QTime(23, 59)), calendar);
    ASSERT_EQ(buckets.size(), 3);
    EXPECT_EQ(buckets[0], (DashboardActivityBucket{calendar.startOfDay(kActivityToday.addDays(-2)), 0, 0, 0}));
    // 100 + 50 characters, 30 + 15 seconds and 1 + 2 recordings. Had the negative sample been
    // added, this would read 110, 40 and 2.
    EXPECT_EQ(buckets[2], (DashboardActivityBucket{calendar.startOfDay(kActivityToday), 150, 45, 3}));
}

TEST(ActivityBuckets, WeekBucketsStartOnTheCalendarsFirstWeekday)
{
    // The same Tuesday sample and Wednesday "now" are used for each calendar, so only the first
    // weekday moves the start of the week: back to Monday the 16th, Sunday the 15th or Saturday
    // the 14th.
    for (const auto &[firstWeekday, weekStart] :
         {std::pair{Qt::Monday, QDate(2026, 3, 16)}, std::pair{Qt::Sunday, QDate(2026, 3, 15)},
          std::pair{Qt::Saturday, QDate(2026, 3, 14)}}) {
        const DashboardCalendar calendar{QTimeZone("Europe/Berlin"), firstWeekday};
        const QList<DashboardActivitySample> samples{sampleOn(calendar, QDate(2026, 3, 17), 100),
                                                     sampleOn(calendar, QDate(2026, 3, 17), 50)};
        const QList<DashboardActivityBucket> weeks =
            activityBuckets(samples, DashboardActivityPeriod::week, 2, at(calendar, kActivityToday), calendar);
        ASSERT_EQ(weeks.size(), 2);
        EXPECT_EQ(weeks[1].date, calendar.startOfDay(weekStart)) << firstWeekday;
        EXPECT_EQ(weeks[1].characters, 150) << firstWeekday;
        EXPECT_EQ(calendar.day(weeks[0].date), weekStart.addDays(-7)) << firstWeekday;
    }
}

// Europe/Berlin moves to summer time on 2026-03-29 (a 23-hour day) and back on 2026-10-25 (25 hours).
TEST(ActivityBuckets, DaylightSavingDaysAreOneBucketEachAcrossBothChanges)
{
    const DashboardCalendar calendar = berlinMonday();
    // Both change days are Sundays, so with Monday first each one closes its week and the day
    // after opens the next.
    for (const QDate changeDay : {QDate(2026, 3, 29), QDate(2026, 10, 25)}) {
        const QDate dayAfter = changeDay.addDays(1);
        const QList<DashboardActivitySample> samples{
            sampleOn(calendar, changeDay.addDays(-1), 1), sampleOn(calendar, changeDay, 20),
            {QDateTime(changeDay, QTime(23, 30), calendar.timeZone), 300, 1, 1}, // late on the short or long day
            sampleOn(calendar, dayAfter, 4000)};
        // Half past midnight catches stepping back by 24 hours instead of by a calendar day. From
        // 00:30 on 30 March, 24 hours back is 23:30 on Saturday, which would skip the short Sunday
        // altogether.
        const QList<DashboardActivityBucket> days =
            activityBuckets(samples, DashboardActivityPeriod::day, 3, at(calendar, dayAfter, QTime(0, 30)), calendar);
        ASSERT_EQ(days.size(), 3);
        EXPECT_EQ(bucketDays(days, calendar), (QList<QDate>{changeDay.addDays(-1), changeDay, dayAfter}));
        EXPECT_EQ(days[0].characters, 1);
        // 20 + 300: the 23:30 sample belongs to the change day. On the 25-hour day it falls more
        // than 24 hours after midnight, so a fixed day length would push it into the next bucket.
        EXPECT_EQ(days[1].characters, 320);
        EXPECT_EQ(days[2].characters, 4000);
        for (const DashboardActivityBucket &bucket : days)
            EXPECT_EQ(bucket.date.toTimeZone(calendar.timeZone).time(), QTime(0, 0));
        const qint64 changeDayHours = days[1].date.secsTo(days[2].date) / 3600;
        EXPECT_EQ(changeDayHours, changeDay.month() == 3 ? 23 : 25);

        // The week that holds the change still runs Monday to Monday.
        const QList<DashboardActivityBucket> weeks =
            activityBuckets(samples, DashboardActivityPeriod::week, 2, at(calendar, dayAfter), calendar);
        ASSERT_EQ(weeks.size(), 2);
        EXPECT_EQ(calendar.day(weeks[0].date), changeDay.addDays(-6));
        // 1 + 20 + 300 from Saturday and Sunday; the 4000 of the day after falls in the new week.
        EXPECT_EQ(weeks[0].characters, 321);
        EXPECT_EQ(weeks[1].date, calendar.startOfDay(dayAfter));
    }
}

// São Paulo moved its clocks from midnight to 01:00 on 2018-11-04: that day has no midnight.
// Its events, as the statistics store hands them out, still count on that day.
TEST(ActivityBuckets, ADayWithoutAMidnightStartsAtItsFirstMoment)
{
    const DashboardCalendar calendar{QTimeZone("America/Sao_Paulo"), Qt::Sunday};
    const QDate gapDay(2018, 11, 4);
    DashboardStatsPayload payload;
    // One event on the day before and two on the gap day, with 6 characters each, give the 6 and
    // 12 expected below.
    for (const QDate day : {gapDay.addDays(-1), gapDay, gapDay})
        payload.events.append({day.toString(Qt::ISODate), 12, 1, 10, 6, 0, {}, {}, {}, {}});
    payload.lifetimeAggregate.recordingCount = 3;
    // Set by hand because addDashboardEvent would lower it to the day before. With the gap day
    // stored here, the last check shows that a date without a midnight is read back as the same
    // day.
    payload.firstEventDate = gapDay.toString(Qt::ISODate); // as if the day before was recorded later
    ManualClock clock(at(calendar, gapDay.addDays(1)));
    DashboardHistory history(clock, payload, calendar.timeZone);

    const QList<DashboardActivityBucket> days = activityBuckets(
        history.stats().activitySamples(), DashboardActivityPeriod::day, 3, clock.wallNow(), calendar);
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(bucketDays(days, calendar), (QList<QDate>{gapDay.addDays(-1), gapDay, gapDay.addDays(1)}));
    EXPECT_EQ(days[0].characters, 6);
    EXPECT_EQ(days[1].characters, 12);
    EXPECT_EQ(days[1].date.toTimeZone(calendar.timeZone).time(), QTime(1, 0));
    // The day runs from 01:00 to the next midnight, so it is 23 hours long although it starts
    // late.
    EXPECT_EQ(days[1].date.secsTo(days[2].date), 23 * 3600);
    // The week that holds it begins that Sunday, at one o'clock.
    EXPECT_EQ(activityPeriodStart(at(calendar, gapDay.addDays(3)), calendar, DashboardActivityPeriod::week),
              days[1].date);
    // The first recorded day is that day too, not the evening before.
    EXPECT_EQ(calendar.day(*history.stats().usageStats(DashboardTimeRange::all).firstRecordedDate), gapDay);
}

TEST(ActivityBuckets, SamplesCountOnTheCalendarsDayNotTheStoresZone)
{
    // An event stored at midnight in Tokyo is still the previous evening in UTC.
    const DashboardCalendar calendar = utcSunday();
    // Midnight on 18 March in Tokyo is 15:00 on 17 March in UTC, so the sample counts in the first
    // of the two buckets.
    const DashboardActivitySample tokyo{QDateTime(kActivityToday, QTime(0, 0), QTimeZone("Asia/Tokyo")), 10, 1, 1};
    const QList<DashboardActivityBucket> days =
        activityBuckets({tokyo}, DashboardActivityPeriod::day, 2, at(calendar, kActivityToday), calendar);
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].characters, 10);
    EXPECT_EQ(days[1].characters, 0);
}

// The offset is the number of days since the week began, from 0 to 6. It has to wrap when the
// first weekday has the higher Qt number: Monday is 1 and Sunday 7, yet Monday is offset 1 in a
// week that starts on Sunday.
TEST(WeekdayOffsets, CountFromTheFirstWeekday)
{
    const QDate sunday(2026, 3, 22);
    const QDate monday(2026, 3, 23);
    const QDate saturday(2026, 3, 21);
    const DashboardCalendar monday1{QTimeZone::utc(), Qt::Monday};
    const DashboardCalendar sunday1{QTimeZone::utc(), Qt::Sunday};
    EXPECT_EQ(weekdayOffset(at(monday1, sunday), monday1), 6);
    EXPECT_EQ(weekdayOffset(at(monday1, monday), monday1), 0);
    EXPECT_EQ(weekdayOffset(at(sunday1, sunday), sunday1), 0);
    EXPECT_EQ(weekdayOffset(at(sunday1, saturday), sunday1), 6);
    EXPECT_EQ(weekdayOffset(at(sunday1, monday), sunday1), 1);
    // The calendar's zone decides the day: 23:30 UTC on a Sunday is Monday in Berlin.
    const DashboardCalendar berlin = berlinMonday();
    EXPECT_EQ(weekdayOffset(QDateTime(sunday, QTime(23, 30), QTimeZone::utc()), berlin), 0);
}

TEST(HeatmapWeeks, PadTheFirstColumnAndCutIntoSevens)
{
    const DashboardCalendar calendar = berlinMonday();
    EXPECT_TRUE(heatmapWeeks({}, calendar).isEmpty());

    // Saturday is offset 5 with Monday first.
    const QDate saturday(2026, 3, 21);
    // Saturday, Sunday and Monday carry 1, 2 and 3 characters so that each can be recognised in
    // its slot. The first two fill slots 5 and 6, and Monday opens a second column, which stays
    // one entry long because the end is not padded.
    QList<DashboardActivityBucket> three;
    for (int i = 0; i < 3; ++i)
        three.append({calendar.startOfDay(saturday.addDays(i)), i + 1, 0, 0});
    const QList<DashboardHeatmapWeek> weeks = heatmapWeeks(three, calendar);
    ASSERT_EQ(weeks.size(), 2);
    ASSERT_EQ(weeks[0].size(), 7);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_FALSE(weeks[0][slot].has_value()) << slot;
    EXPECT_EQ(weeks[0][5]->characters, 1);
    EXPECT_EQ(weeks[0][6]->characters, 2);
    ASSERT_EQ(weeks[1].size(), 1);
    EXPECT_EQ(weeks[1][0]->characters, 3);
}

// 365 days are 52 weeks and one day, so the first day and today share a weekday. With `leading`
// empty slots in front, 52 columns are full and `leading` + 1 entries remain, between 1 and 7,
// which makes 53 columns whatever the weekday. For Wednesday 18 March, leading is 2 and the last
// column holds Monday to Wednesday. Seven shifts cover each weekday once.
TEST(HeatmapWeeks, AYearOfDaysIsFiftyThreeColumnsEndingWithToday)
{
    const DashboardCalendar calendar = berlinMonday();
    for (int shift = 0; shift < 7; ++shift) {
        const QDate today = kActivityToday.addDays(shift);
        const QList<DashboardActivityBucket> days =
            activityBuckets({}, DashboardActivityPeriod::day, 365, at(calendar, today), calendar);
        const int leading = calendar.weekdayOffset(today.addDays(-364));
        const QList<DashboardHeatmapWeek> weeks = heatmapWeeks(days, calendar);
        ASSERT_EQ(weeks.size(), 53) << shift;
        EXPECT_EQ(weeks.last().size(), leading + 1) << shift;
        EXPECT_EQ(calendar.day(weeks.last().last()->date), today) << shift;
        for (int column = 0; column < 52; ++column)
            EXPECT_EQ(weeks[column].size(), 7);
    }
}

// One row of the comparison table: the characters dictated in the week before last, in the last
// complete week and in the current week. Zero means that no sample is added for that week.
struct WeekChangeCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char *name;
    qint64 previous;
    qint64 last;
    qint64 current;
    DashboardWeekChange expected;
};

class WeekChanges : public ::testing::TestWithParam<WeekChangeCase> {};

TEST_P(WeekChanges, CompareTheLastCompleteWeekWithTheOneBefore)
{
    const DashboardCalendar calendar = berlinMonday();
    // The two compared weeks are 2 to 8 March and 9 to 15 March. Their samples sit on 8 March, the
    // last day of the one, and 9 March, the first day of the other, so a week boundary that is off
    // by a day puts both into the same week.
    const QDate thisMonday(2026, 3, 16);
    QList<DashboardActivitySample> samples;
    if (GetParam().previous)
        samples.append(sampleOn(calendar, thisMonday.addDays(-14 + 6), GetParam().previous)); // a Sunday
    if (GetParam().last)
        samples.append(sampleOn(calendar, thisMonday.addDays(-7), GetParam().last)); // a Monday
    if (GetParam().current)
        samples.append(sampleOn(calendar, kActivityToday, GetParam().current));
    // This is 23 February, in the week just before the compared ones. If it were counted as the
    // earlier week, the "new" case would give a percentage and the "bothEmpty" cases would not be
    // unavailable.
    samples.append(sampleOn(calendar, thisMonday.addDays(-21), 5000)); // three weeks ago: not compared
    EXPECT_EQ(weekChange(samples, at(calendar, kActivityToday), calendar), GetParam().expected);
}

// The change is measured against the earlier week: 200 to 250 is +25 percent and 200 to 0 is -100.
// From zero there is nothing to divide by, so 0 to 40 is its own kind, and two empty weeks are
// unavailable. The "WithCurrent" cases repeat a result with activity this week, which must not
// alter it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WeekChanges,
    ::testing::Values(
        WeekChangeCase{"bothEmpty", 0, 0, 0, DashboardWeekChange::unavailable()},
        WeekChangeCase{"bothEmptyWithCurrent", 0, 0, 900, DashboardWeekChange::unavailable()},
        WeekChangeCase{"new", 0, 40, 0, {DashboardWeekChange::Kind::newActivity, 0}},
        WeekChangeCase{"up", 200, 250, 0, {DashboardWeekChange::Kind::percent, 25.0}},
        WeekChangeCase{"upWithCurrent", 200, 250, 100000, {DashboardWeekChange::Kind::percent, 25.0}},
        WeekChangeCase{"gone", 200, 0, 0, {DashboardWeekChange::Kind::percent, -100.0}},
        WeekChangeCase{"third", 3, 4, 0, {DashboardWeekChange::Kind::percent, 1.0 / 3.0 * 100.0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VisibleWeekCount, FitsColumnsOfFifteenPoints)
{
    struct Case {
        int weeks;
        double width;
        int expected;
    };
    // n columns need 15n - 4 points: two need 26, so 25 still shows one. Width 167 shows 11, which
    // need 161, because 12 would need 176. With weeks to show, the result never drops below one,
    // and an infinite or NaN width also gives one instead of all 53. Without weeks it is zero at
    // any width.
    for (const Case &c : {Case{0, 1000, 0}, Case{-1, 1000, 0}, Case{53, 0, 1}, Case{53, -50, 1}, Case{53, 10.9, 1},
                          Case{53, 25, 1}, Case{53, 26, 2}, Case{53, 1000, 53}, Case{3, 1000, 3},
                          Case{53, std::numeric_limits<double>::infinity(), 1},
                          Case{53, std::numeric_limits<double>::quiet_NaN(), 1}, Case{53, 167, 11}})
        EXPECT_EQ(visibleWeekCount(c.weeks, c.width), c.expected) << c.weeks << " weeks, width " << c.width;
}

// There is at most one selected day. Toggling a different day replaces it directly, without
// clearing first, and only toggling the selected day again leaves nothing selected.
TEST(HeatmapSelection, TogglingTheSameDayClearsAndAnotherDayMoves)
{
    const QDateTime first = QDateTime(kActivityToday, QTime(0, 0), QTimeZone::utc());
    const QDateTime second = first.addDays(1);
    DashboardHeatmapSelection selection;
    EXPECT_FALSE(selection.date);
    selection.toggle(first);
    EXPECT_EQ(selection.date, first);
    selection.toggle(second);
    EXPECT_EQ(selection.date, second);
    selection.toggle(second);
    EXPECT_FALSE(selection.date);
}

// The busiest day is judged by recordings, not characters: in the second case 5 characters in one
// recording give 1. The floor of one matters to the cell opacity, which divides by the logarithm
// of the maximum plus one and would divide by zero for a maximum of zero.
TEST(HeatmapMaximum, IsTheBusiestDayButAtLeastOne)
{
    EXPECT_EQ(heatmapMaximum({}), 1);
    EXPECT_EQ(heatmapMaximum({{{}, 0, 0, 0}, {{}, 5, 0, 1}}), 1);
    EXPECT_EQ(heatmapMaximum({{{}, 0, 0, 3}, {{}, 5, 0, 7}, {{}, 0, 0, 2}}), 7);
}

TEST(DashboardTimeRanges, KeepTheirOrderRawValuesAndTitleKeys)
{
    QStringList raw;
    QStringList keys;
    // Collecting the values in kAllCases order makes the test fail on a changed order or an added
    // range as well as on a changed string.
    for (DashboardTimeRange range : dashboardTimeRange::kAllCases) {
        raw.append(dashboardTimeRange::rawValue(range));
        keys.append(dashboardTimeRange::titleKey(range));
    }
    EXPECT_EQ(raw, (QStringList{"7d", "30d", "all"}));
    EXPECT_EQ(keys, (QStringList{"dashboard.7days", "dashboard.30days", "dashboard.all_time"}));
    EXPECT_EQ(dashboardActivityPeriod::rawValue(DashboardActivityPeriod::week), QStringLiteral("week"));
}

} // namespace

namespace {

// Run with TZ=Europe/Berlin and a German locale (see CMakeLists.txt).
TEST(SystemCalendar, IsTheSystemZoneWithTheLocalesFirstWeekday)
{
    // The dates below are built without a zone and so mean local time, which makes the 23-hour
    // result depend on the process running in this zone. Elsewhere the test is skipped rather than
    // failed.
    if (qEnvironmentVariable("TZ") != QLatin1String("Europe/Berlin"))
        GTEST_SKIP() << "needs TZ=Europe/Berlin";
    const DashboardCalendar calendar = DashboardCalendar::current();
    EXPECT_EQ(calendar.firstWeekday, Qt::Monday);
    // Local midnight before and after the spring change is 23 hours apart.
    const QDateTime now = QDateTime(QDate(2026, 3, 30), QTime(8, 0));
    // "Now" is 08:00 on 30 March, so the two buckets are the short 29 March, which holds the
    // sample, and the day after it.
    const QList<DashboardActivityBucket> days = activityBuckets(
        {{QDateTime(QDate(2026, 3, 29), QTime(0, 0)), 7, 1, 1}}, DashboardActivityPeriod::day, 2, now, calendar);
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].characters, 7);
    EXPECT_EQ(days[0].date.secsTo(days[1].date), 23 * 3600);
}

} // namespace
