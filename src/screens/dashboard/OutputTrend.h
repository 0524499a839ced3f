#pragma once

#include "core/AppLanguage.h"
#include "screens/dashboard/DashboardActivity.h"

#include <QLocale>

namespace talvenor {

// One bar of the output trend, ready to draw.
struct OutputTrendBar {
    static constexpr double kTallest = 122;
    DashboardActivityBucket bucket;
    double height = 0;
    double opacity = 0;
    QString countText; // a single space for an empty period
    QString label;     // 3/2, or 3/2–3/8 for a week, as the interface language writes dates
    QString tooltip;   // also the column's accessible name
};

// The characters of the last 12 days or weeks, the current one last.
struct OutputTrend {
    static constexpr int kBarCount = 12;
    DashboardActivityPeriod period = DashboardActivityPeriod::day;
    QList<OutputTrendBar> bars;
    qint64 maximum = 1; // the most characters of any bar, at least 1
    std::optional<DashboardWeekChange> weekChange; // weekly mode only
};

// 4 points for an empty period; otherwise the share of the busiest bar's 122 points, at least 10.
double trendBarHeight(qint64 characters, qint64 maximum);
QString trendPeriodLabel(const QDateTime &start, DashboardActivityPeriod period, const DashboardCalendar &calendar,
                         AppLanguage language);

// `systemLocale` groups the character counts.
OutputTrend outputTrend(const QList<DashboardActivitySample> &samples, DashboardActivityPeriod period,
                        const QDateTime &now, const DashboardCalendar &calendar, AppLanguage language,
                        const QLocale &systemLocale);

} // namespace talvenor
