/*
 * Turns raw activity samples into an OutputTrend whose bars are ready to draw. The samples are
 * grouped into buckets first, the busiest bucket sets the scale, and then each bucket becomes a
 * bar with its height, opacity and texts. Nothing is kept between calls: the moment, calendar,
 * language and locale all come in as arguments, while the unit words come from the localized
 * strings.
 */
#include "screens/dashboard/OutputTrend.h"

#include "core/LanguageManager.h"
#include "screens/dashboard/DashboardTexts.h"

#include <algorithm>

namespace talvenor {

// With a maximum of 2000, 600 characters give 36.6, while 100 would give 6.1 and are raised to 10,
// so a little output stays distinct from none.
double trendBarHeight(qint64 characters, qint64 maximum)
{
    if (characters == 0)
        return 4;
    return std::max(10.0, double(characters) / double(std::max<qint64>(1, maximum)) * OutputTrendBar::kTallest);
}

QString trendPeriodLabel(const QDateTime &start, DashboardActivityPeriod period, const DashboardCalendar &calendar,
                         AppLanguage language)
{
    // Six days after the start is the week's last day, both ends included. If that date is
    // invalid, the start alone is the label.
    if (period == DashboardActivityPeriod::week) {
        const QDate last = calendar.day(start).addDays(6);
        if (last.isValid())
            return dashboardWeekText(start, last, calendar, language);
    }
    return dashboardMonthDayText(start, calendar, language);
}

OutputTrend outputTrend(const QList<DashboardActivitySample> &samples, DashboardActivityPeriod period,
                        const QDateTime &now, const DashboardCalendar &calendar, AppLanguage language,
                        const QLocale &systemLocale)
{
    OutputTrend trend;
    trend.period = period;
    const QList<DashboardActivityBucket> buckets =
        activityBuckets(samples, period, OutputTrend::kBarCount, now, calendar);
    // The maximum must be complete before the next loop, because every bar's height is a share of
    // it.
    for (const DashboardActivityBucket &bucket : buckets)
        trend.maximum = std::max(trend.maximum, bucket.characters);
    const QString charsUnit = localizedString("dashboard.chars_unit");
    const QString perMinuteUnit = localizedString("dashboard.chars_per_minute_unit");
    trend.bars.reserve(buckets.size());
    for (const DashboardActivityBucket &bucket : buckets) {
        OutputTrendBar bar;
        bar.bucket = bucket;
        bar.height = trendBarHeight(bucket.characters, trend.maximum);
        bar.opacity = bucket.characters == 0 ? 0.13 : 0.72;
        const QString count = dashboardWholeNumber(bucket.characters, systemLocale);
        bar.countText = bucket.characters == 0 ? QStringLiteral(" ") : count;
        bar.label = trendPeriodLabel(bucket.date, period, calendar, language);
        bar.tooltip = bar.label + QStringLiteral(": ") + count + u' ' + charsUnit + QStringLiteral(", ")
                      + dashboardDurationText(bucket.durationSeconds) + QStringLiteral(", ")
                      + dashboardSpeedText(bucket.characters, bucket.durationSeconds) + u' ' + perMinuteUnit;
        trend.bars.append(bar);
    }
    if (period == DashboardActivityPeriod::week)
        trend.weekChange = weekChange(samples, now, calendar);
    return trend;
}

} // namespace talvenor
