/*
 * Translates ranges to and from their raw texts by scanning kRawValues, so both directions agree.
 */
#include "history/DashboardTimeRange.h"

namespace talvenor::dashboardTimeRange {

QString rawValue(DashboardTimeRange range)
{
    for (const auto &[candidate, raw] : kRawValues) {
        if (candidate == range)
            return QString::fromLatin1(raw);
    }
    return {};
}

std::optional<DashboardTimeRange> fromRawValue(const QString &raw)
{
    // The match is exact and case-sensitive: "7d" gives week, "7D" nothing.
    for (const auto &[range, candidate] : kRawValues) {
        if (raw == QLatin1String(candidate))
            return range;
    }
    return std::nullopt;
}

} // namespace talvenor::dashboardTimeRange
