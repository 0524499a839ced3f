#pragma once

#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace talvenor {

// The span of the dashboard's totals: the last 7 or 30 calendar days including today, or all time.
enum class DashboardTimeRange { week, month, all };

namespace dashboardTimeRange {

inline constexpr std::array<std::pair<DashboardTimeRange, const char *>, 3> kRawValues{{
    {DashboardTimeRange::week, "7d"},
    {DashboardTimeRange::month, "30d"},
    {DashboardTimeRange::all, "all"},
}};

QString rawValue(DashboardTimeRange range);
std::optional<DashboardTimeRange> fromRawValue(const QString &raw);

} // namespace dashboardTimeRange

} // namespace talvenor
