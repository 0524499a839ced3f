#pragma once

#include "screens/dashboard/DashboardSummary.h"
#include "screens/dashboard/OutputTrend.h"

namespace talvenor {

class DashboardStatsStore;

// Everything the home dashboard shows for one evaluation, read from the statistics store.
struct HomeDashboard {
    static constexpr int kHeatmapDays = 365;
    UsageStats stats;
    QList<DashboardMetric> metrics;
    EfficiencyReading efficiency;
    QList<DashboardActivityBucket> dayBuckets; // the past year, today last
    OutputTrend trend;
};

// What the dashboard is evaluated with besides the store.
struct HomeDashboardInputs {
    DashboardTimeRange range = DashboardTimeRange::week;
    DashboardActivityPeriod period = DashboardActivityPeriod::day;
    QDateTime now;
    DashboardCalendar calendar;
    AppLanguage language = AppLanguage::en;
    QLocale systemLocale;
};

// Asks the store for the range's totals and the activity samples (both kept by the store until
// the events change) and builds the tiles, the year of day buckets and the trend.
HomeDashboard buildHomeDashboard(DashboardStatsStore &store, const HomeDashboardInputs &inputs);

} // namespace talvenor
