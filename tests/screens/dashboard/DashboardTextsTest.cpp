/*
 * Checks the functions that turn dashboard figures and dates into text: durations, dates and
 * weeks, averages, whole counts, speed and the change from one week to the next. The tests feed in
 * literal values and compare the finished string, so rounding, separators and the fallbacks for
 * missing input are pinned exactly. They share no state; calendars, languages and locales are
 * passed as arguments where a text depends on them.
 */
#include "DashboardTestCalendars.h"

#include "screens/dashboard/DashboardTexts.h"

#include <gtest/gtest.h>

#include <limits>

using namespace talvenor;
using namespace talvenor::testing;

// Without an installed language manager every unit reads as its key, which the cases spell out.
namespace {

TEST(DashboardDurationText, WholeSecondsMinutesOrHoursWithMinutes)
{
    struct Case {
        double seconds;
        const char *expected;
    };
    // Parts of a unit are dropped, not rounded: 59.9 s stays 59. Seconds disappear from one minute
    // on, and zero minutes are left out after the hours, so 3659 s reads as one hour; 7322 s is 2
    // h 2 min 2 s and loses the 2 s. Negative and NaN input reads as 0, and 100 hours do not roll
    // over into days.
    for (const Case &c : {Case{0, "0 dashboard.seconds_unit"}, Case{59.9, "59 dashboard.seconds_unit"},
                          Case{60, "1 dashboard.minutes_unit"}, Case{3599, "59 dashboard.minutes_unit"},
                          Case{3600, "1 dashboard.hours_unit"}, Case{3659, "1 dashboard.hours_unit"},
                          Case{3660, "1 dashboard.hours_unit 1 dashboard.minutes_unit"},
                          Case{7322, "2 dashboard.hours_unit 2 dashboard.minutes_unit"},
                          Case{-5, "0 dashboard.seconds_unit"},
                          Case{std::numeric_limits<double>::quiet_NaN(), "0 dashboard.seconds_unit"},
                          Case{360000, "100 dashboard.hours_unit"}})
        EXPECT_EQ(dashboardDurationText(c.seconds), QString::fromUtf8(c.expected)) << c.seconds;
}

TEST(DashboardDateTexts, AreTheCalendarsDayWithoutPaddingAsTheLanguageWritesIt)
{
    const DashboardCalendar berlin = berlinMonday();
    // 23:30 UTC on 6 March is already 7 March in Berlin.
    const QDateTime lateEvening(QDate(2025, 3, 6), QTime(23, 30), QTimeZone::utc());
    // The calendar's zone decides the day, not the zone the time was given in: the same instant is
    // the 6th in the UTC calendar.
    EXPECT_EQ(dashboardMonthDayText(lateEvening, berlin, AppLanguage::zhHans), QStringLiteral("3/7"));
    EXPECT_EQ(dashboardMonthDayText(lateEvening, utcSunday(), AppLanguage::zhHans), QStringLiteral("3/6"));
    EXPECT_EQ(heatmapDateText(lateEvening, berlin, AppLanguage::zhHans), QStringLiteral("2025/3/7"));
    EXPECT_EQ(heatmapDateText(QDateTime(QDate(2025, 12, 31), QTime(9, 0), berlin.timeZone), berlin, AppLanguage::zhHans),
              QStringLiteral("2025/12/31"));
    // English writes the day before a month name, whatever the system's locale (German here).
    EXPECT_EQ(heatmapDateText(lateEvening, berlin, AppLanguage::en), QStringLiteral("7 Mar 2025"));
    EXPECT_EQ(dashboardMonthDayText(lateEvening, berlin, AppLanguage::en), QStringLiteral("7 Mar"));
    for (AppLanguage language : appLanguage::kAllCases) {
        // An invalid time gives zeros with slashes in English too, with no month name.
        EXPECT_EQ(dashboardMonthDayText(QDateTime(), berlin, language), QStringLiteral("0/0"));
        EXPECT_EQ(heatmapDateText(QDateTime(), berlin, language), QStringLiteral("0/0/0"));
    }
    // A week across the turn of a year names both months.
    const QDateTime monday(QDate(2025, 12, 29), QTime(0, 0), berlin.timeZone);
    // The second argument is the week's last day, included in the week: Monday 29 December plus
    // six days.
    EXPECT_EQ(dashboardWeekText(monday, QDate(2026, 1, 4), berlin, AppLanguage::en), QStringLiteral("29 Dec–4 Jan"));
    EXPECT_EQ(dashboardWeekText(monday, QDate(2026, 1, 4), berlin, AppLanguage::zhHans), QStringLiteral("12/29–1/4"));
}

TEST(FormatDashboardNumber, RoundsHalfToEvenWithAtMostTwoDigits)
{
    struct Case {
        double value;
        const char *expected;
    };
    for (AppLanguage language : appLanguage::kAllCases) {
        // 0.125 and 0.375 are exact in binary, so they are true halves and go to the even digit,
        // 0.12 and 0.38; 0.995 is stored slightly below its written value and goes down. Positive
        // values under 0.01 get the less-than form instead of being rounded, since 0.0099 would
        // otherwise read 0.01. -0.001 loses its sign once it rounds to zero.
        for (const Case &c : {Case{0.004, "<0.01"}, Case{0.0099, "<0.01"}, Case{0.01, "0.01"}, Case{0.125, "0.12"},
                              Case{0.375, "0.38"}, Case{2.5, "2.5"}, Case{1.0 / 30, "0.03"}, Case{1.5, "1.5"},
                              Case{0, "0"}, Case{2.0, "2"}, Case{0.995, "0.99"}, Case{0.996, "1"},
                              Case{1234567.891, "1,234,567.89"}, Case{-0.001, "0"}, Case{-12.5, "-12.5"},
                              Case{std::numeric_limits<double>::quiet_NaN(), "—"},
                              Case{std::numeric_limits<double>::infinity(), "—"}})
            EXPECT_EQ(formatDashboardNumber(c.value, language), QString::fromUtf8(c.expected))
                << c.value << " in " << appLanguage::rawValue(language).toStdString();
    }
}

TEST(DashboardWholeNumber, GroupsDigitsByTheGivenLocale)
{
    EXPECT_EQ(dashboardWholeNumber(1234, QLocale(QStringLiteral("en_US"))), QStringLiteral("1,234"));
    EXPECT_EQ(dashboardWholeNumber(1234567, QLocale(QStringLiteral("de_DE"))), QStringLiteral("1.234.567"));
    EXPECT_EQ(dashboardWholeNumber(0, QLocale(QStringLiteral("en_US"))), QStringLiteral("0"));
}

TEST(DashboardSpeedText, IsCharactersPerMinuteOrMissing)
{
    EXPECT_EQ(dashboardSpeedText(12000, 600), QStringLiteral("1200"));
    // 1234 * 60 / 90 is about 822.67, which is rounded to the nearest whole number, not cut off.
    EXPECT_EQ(dashboardSpeedText(1234, 90), QStringLiteral("823"));
    // Without a positive duration there is no rate to work out, so zero, negative and NaN seconds
    // share the dash.
    EXPECT_EQ(dashboardSpeedText(5, 0), QStringLiteral("—"));
    EXPECT_EQ(dashboardSpeedText(5, -3), QStringLiteral("—"));
    EXPECT_EQ(dashboardSpeedText(5, std::numeric_limits<double>::quiet_NaN()), QStringLiteral("—"));
}

TEST(WeekChangeText, SignedPercentOrTheKeyOfItsCase)
{
    using Kind = DashboardWeekChange::Kind;
    EXPECT_EQ(weekChangeText({Kind::percent, 25.0}), QStringLiteral("+25.0%"));
    EXPECT_EQ(weekChangeText({Kind::percent, -100.0}), QStringLiteral("-100.0%"));
    // No change counts as non-negative and carries the plus sign.
    EXPECT_EQ(weekChangeText({Kind::percent, 0.0}), QStringLiteral("+0.0%"));
    EXPECT_EQ(weekChangeText({Kind::percent, 12.345}), QStringLiteral("+12.3%"));
    EXPECT_EQ(weekChangeText({Kind::newActivity, 0}), QStringLiteral("dashboard.week_change_new"));
    EXPECT_EQ(weekChangeText(DashboardWeekChange::unavailable()), QStringLiteral("dashboard.week_change_unavailable"));
}

} // namespace
