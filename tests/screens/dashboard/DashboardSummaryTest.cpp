/*
 * Checks the figures behind the dashboard's summary: the divisor for per-day averages, the six
 * metric tiles, the efficiency reading and the geometry of its gauge. statsOf builds the input
 * from raw totals, and the tests pass it on with a fixed Berlin calendar and time, so results do
 * not depend on the machine's clock or zone. The metric tests install no language, so units show
 * up as their keys. The gauge geometry takes just a width and a fraction, the same kind of
 * fraction the reading delivers.
 */
#include "DashboardTestCalendars.h"

#include "screens/dashboard/DashboardSummary.h"
#include "providers/LocalizationFixture.h"

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

const QDate kSummaryToday(2026, 3, 29); // Berlin's 23-hour day
const QLocale kSummaryLocale(QStringLiteral("en_US"));

// Fills the derived fields through the timeSaved functions, so they agree with the totals given.
// Without firstDay the first recorded date stays unset, which leaves the all-time range with no
// divisor.
UsageStats statsOf(qint64 recordings, qint64 characters, double seconds, std::optional<QDate> firstDay = {})
{
    UsageStats stats;
    stats.recordingCount = recordings;
    stats.totalCharacters = characters;
    stats.totalDurationSeconds = seconds;
    stats.timeSavedSeconds = timeSaved::savedSeconds(characters, seconds);
    stats.efficiencyMultiplier = timeSaved::efficiencyMultiplier(characters, seconds);
    if (firstDay)
        stats.firstRecordedDate = berlinMonday().startOfDay(*firstDay);
    return stats;
}

QStringList values(const QList<DashboardMetric> &metrics)
{
    QStringList texts;
    for (const DashboardMetric &metric : metrics)
        texts.append(metric.value);
    return texts;
}

TEST(PerDayDivisor, FixedForWeekAndMonthCalendarDaysForAllTime)
{
    const DashboardCalendar calendar = berlinMonday();
    const QDateTime now = at(calendar, kSummaryToday, QTime(23, 50));
    const UsageStats today = statsOf(1, 1, 1, kSummaryToday);
    // The fixed ranges divide by 7 and 30 even though the first recording was made today; all time
    // counts calendar days with both ends included, here 1.
    EXPECT_EQ(dashboardPerDayDivisor(DashboardTimeRange::week, today, now, calendar), 7.0);
    EXPECT_EQ(dashboardPerDayDivisor(DashboardTimeRange::month, today, now, calendar), 30.0);
    EXPECT_EQ(dashboardPerDayDivisor(DashboardTimeRange::all, today, now, calendar), 1.0);
    // Nine calendar days ago, across the short day.
    EXPECT_EQ(dashboardPerDayDivisor(DashboardTimeRange::all, statsOf(1, 1, 1, kSummaryToday.addDays(-9)), now, calendar),
              10.0);
    // No first day means no divisor, which is different from dividing by one: the per-day tiles
    // then show a dash.
    EXPECT_EQ(dashboardPerDayDivisor(DashboardTimeRange::all, statsOf(1, 1, 1), now, calendar), std::nullopt);
    // A first day after today (a clock set back) still divides by one day.
    EXPECT_EQ(dashboardPerDayDivisor(DashboardTimeRange::all, statsOf(1, 1, 1, kSummaryToday.addDays(3)), now, calendar), 1.0);
}

TEST(DashboardMetrics, WithoutStatisticsShowZeroesOrMissingFigures)
{
    const DashboardCalendar calendar = berlinMonday();
    const QDateTime now = at(calendar, kSummaryToday);
    const UsageStats none = UsageStats::empty();
    const QString zeroSeconds = QStringLiteral("0 dashboard.seconds_unit");
    // Speed is a dash because no time was spoken. The per-day figures are 0 / 7 for the week, but
    // dashes for all time below, where the divisor is missing.
    EXPECT_EQ(values(dashboardMetrics(DashboardTimeRange::week, none, now, calendar, AppLanguage::en, kSummaryLocale)),
              (QStringList{"—", "0", zeroSeconds, "0", "0", zeroSeconds}));
    EXPECT_EQ(values(dashboardMetrics(DashboardTimeRange::all, none, now, calendar, AppLanguage::en, kSummaryLocale)),
              (QStringList{"—", "—", zeroSeconds, "—", "0", zeroSeconds}));
}

TEST(DashboardMetrics, FiguresIconsUnitsAndLabelsInGridOrder)
{
    const DashboardCalendar calendar = berlinMonday();
    const QDateTime now = at(calendar, kSummaryToday);
    const QList<DashboardMetric> metrics = dashboardMetrics(DashboardTimeRange::month, statsOf(45, 12000, 600), now,
                                                            calendar, AppLanguage::en, kSummaryLocale);
    ASSERT_EQ(metrics.size(), 6);
    // 12,000 characters in 600 s make 1200 a minute. The per-day tiles divide by 30, giving 12,000
    // / 30 = 400 and 45 / 30 = 1.5.
    EXPECT_EQ(metrics[0], (DashboardMetric{"speedometer", "1200", QStringLiteral("dashboard.chars_per_minute_unit"),
                                           "dashboard.input_speed"}));
    EXPECT_EQ(metrics[1], (DashboardMetric{"text.alignleft", "400", QStringLiteral("dashboard.chars_per_day_unit"),
                                           "dashboard.output_per_day"}));
    // 12,000 characters take 9,000 s to type; 600 s were spoken.
    EXPECT_EQ(metrics[2], (DashboardMetric{"clock.arrow.circlepath", "2 dashboard.hours_unit 20 dashboard.minutes_unit",
                                           std::nullopt, "dashboard.estimated_time_saved"}));
    EXPECT_EQ(metrics[3], (DashboardMetric{"waveform", "1.5", QStringLiteral("dashboard.recordings_per_day_unit"),
                                           "dashboard.recordings_per_day"}));
    EXPECT_EQ(metrics[4], (DashboardMetric{"doc.text", "12,000", QStringLiteral("dashboard.chars_unit"),
                                           "dashboard.output_characters"}));
    EXPECT_EQ(metrics[5], (DashboardMetric{"clock", "10 dashboard.minutes_unit", std::nullopt,
                                           "dashboard.total_voice_duration"}));

    EXPECT_EQ(dashboardMetrics(DashboardTimeRange::month, statsOf(1, 1, 1), now, calendar, AppLanguage::en, kSummaryLocale)[3]
                  .value,
              QStringLiteral("0.03"));
    // 0.004 recordings a day over all time.
    const UsageStats sparse = statsOf(1, 1, 1, kSummaryToday.addDays(-249));
    // The first day lies 249 days back, so with today 250 days count, and 1 / 250 falls below the
    // smallest figure written out.
    EXPECT_EQ(dashboardMetrics(DashboardTimeRange::all, sparse, now, calendar, AppLanguage::zhHans, kSummaryLocale)[3].value,
              QStringLiteral("<0.01"));
    // Characters are grouped by the system locale whatever the interface language.
    EXPECT_EQ(dashboardMetrics(DashboardTimeRange::week, statsOf(1, 1234567, 1), now, calendar, AppLanguage::en,
                               QLocale(QStringLiteral("de_DE")))[4]
                  .value,
              QStringLiteral("1.234.567"));
}

TEST(EfficiencyReading, ScalesTheMultiplierToThreeAndLabelsIt)
{
    const ScopedLanguage english(AppLanguage::en);
    UsageStats fast = statsOf(1, 1, 100);
    // Overwrites the multiplier statsOf worked out, so the scaling is checked with chosen numbers:
    // 4.2 / 3 is over 1 and is held at 1.0, while the texts keep 4.2.
    fast.efficiencyMultiplier = 4.2;
    const EfficiencyReading capped = efficiencyReading(fast, AppLanguage::en);
    EXPECT_TRUE(capped.hasData);
    EXPECT_EQ(capped.fraction, 1.0);
    EXPECT_TRUE(capped.beyondScale);
    EXPECT_EQ(capped.multiplierText, QStringLiteral("4.2"));
    EXPECT_EQ(capped.speedLabel, localizedString("dashboard.your_speed") + QStringLiteral(" · 4.2×"));
    EXPECT_TRUE(capped.accessibilityLabel.contains(QStringLiteral("4.2"))) << capped.accessibilityLabel.toStdString();
    EXPECT_FALSE(capped.accessibilityLabel.contains(u'%'));

    fast.efficiencyMultiplier = 1.5;
    EXPECT_DOUBLE_EQ(efficiencyReading(fast, AppLanguage::en).fraction, 0.5);
    EXPECT_FALSE(efficiencyReading(fast, AppLanguage::en).beyondScale);
    EXPECT_TRUE(efficiencyReading(fast, AppLanguage::zhHans).speedLabel.endsWith(QStringLiteral("1.5 倍")));
    // A negative multiplier is held at the start of the scale instead of giving a negative
    // fraction.
    fast.efficiencyMultiplier = -1;
    EXPECT_EQ(efficiencyReading(fast, AppLanguage::en).fraction, 0.0);

    const EfficiencyReading none = efficiencyReading(UsageStats::empty(), AppLanguage::en);
    EXPECT_FALSE(none.hasData);
    EXPECT_EQ(none.fraction, 0.0);
    EXPECT_TRUE(none.multiplierText.isEmpty());
    EXPECT_EQ(none.accessibilityLabel, localizedString("dashboard.no_speed_data"));
}

TEST(EfficiencyGaugeGeometry, MarkerFillAndLabelFollowTheFraction)
{
    // The track is inset by 8 on both sides, 400 - 16 = 384, and the marker sits at 8 + fraction *
    // 384.
    const EfficiencyGaugeGeometry full = efficiencyGaugeGeometry(400, 1.0);
    EXPECT_EQ(full.trackWidth, 384);
    EXPECT_EQ(full.markerX, 392); // W - 8
    EXPECT_EQ(full.fill, QRectF(8, 28, 384, 10));
    EXPECT_EQ(full.track, QRectF(8, 28, 384, 10));
    EXPECT_EQ(full.markerCentre, QPointF(392, 50));
    // Centred on the marker at 392, the 190-wide label would run from 297 to 487, so its left edge
    // moves to 400 - 190 = 210.
    EXPECT_EQ(full.labelFrame, QRectF(210, 1, 190, 20)); // pushed back inside the right edge
    // The scale ends at three, so the mark for 1x sits a third of the way along the track, at 128
    // + 8 = 136.
    EXPECT_EQ(full.oneTimesMark.center(), QPointF(384.0 / 3 + 8, 33));
    EXPECT_EQ(full.descriptionCentre, QPointF(384.0 / 3 + 8, 71));
    EXPECT_EQ(full.zeroTextCentre, QPointF(10, 71));
    EXPECT_EQ(full.threeTextCentre, QPointF(390, 71));

    const EfficiencyGaugeGeometry middle = efficiencyGaugeGeometry(400, 0.5);
    EXPECT_EQ(middle.markerX, 200);
    EXPECT_EQ(middle.fill.width(), 192);
    EXPECT_EQ(middle.labelFrame.center().x(), 200);

    const EfficiencyGaugeGeometry start = efficiencyGaugeGeometry(400, 0.0);
    // Centred on the marker at 8, the label would start at -87.
    EXPECT_EQ(start.labelFrame.left(), 0); // never leaves the left edge
    EXPECT_EQ(start.fill.width(), 0);

    for (double fraction : {0.0, 0.4, 1.0}) {
        // With less than 190 to spare the label shrinks to the full width, which leaves it no room
        // to follow the marker: it stays centred at 60 for all three fractions.
        const EfficiencyGaugeGeometry narrow = efficiencyGaugeGeometry(120, fraction);
        EXPECT_EQ(narrow.labelFrame.width(), 120);
        EXPECT_EQ(narrow.labelFrame.center().x(), 60);
    }
    // 10 - 16 would be negative, so the track width stops at 0.
    EXPECT_EQ(efficiencyGaugeGeometry(10, 1).trackWidth, 0);
}

} // namespace
