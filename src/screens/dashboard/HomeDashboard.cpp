/*
 * Evaluates the whole home dashboard in one pass from the store and the inputs. The usage totals
 * feed the tiles and the efficiency reading, the activity samples feed the day buckets and the
 * trend, and one `now` serves all the parts that depend on time.
 */
#include "screens/dashboard/HomeDashboard.h"

#include "history/DashboardStatsStore.h"

namespace talvenor {

HomeDashboard buildHomeDashboard(DashboardStatsStore &store, const HomeDashboardInputs &inputs)
{
    HomeDashboard dashboard;
    dashboard.stats = store.usageStats(inputs.range);
    const QList<DashboardActivitySample> samples = store.activitySamples();
    dashboard.metrics = dashboardMetrics(inputs.range, dashboard.stats, inputs.now, inputs.calendar, inputs.language,
                                         inputs.systemLocale);
    dashboard.efficiency = efficiencyReading(dashboard.stats, inputs.language);
    // These buckets stay daily whatever inputs.period is.
    dashboard.dayBuckets = activityBuckets(samples, DashboardActivityPeriod::day, HomeDashboard::kHeatmapDays,
                                           inputs.now, inputs.calendar);
    dashboard.trend = outputTrend(samples, inputs.period, inputs.now, inputs.calendar, inputs.language,
                                  inputs.systemLocale);
    return dashboard;
}

} // namespace talvenor
