#pragma once

#include "history/DashboardActivitySample.h"
#include "history/DashboardTimeRange.h"
#include "screens/dashboard/DashboardCalendar.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace talvenor {

// The bucket size of the trend (chosen by the user) and of the heat map (always days).
enum class DashboardActivityPeriod { day, week };

namespace dashboardActivityPeriod {
inline constexpr std::array<DashboardActivityPeriod, 2> kAllCases{DashboardActivityPeriod::day,
                                                                   DashboardActivityPeriod::week};
QString rawValue(DashboardActivityPeriod period);
} // namespace dashboardActivityPeriod

namespace dashboardTimeRange {
inline constexpr std::array<DashboardTimeRange, 3> kAllCases{DashboardTimeRange::week, DashboardTimeRange::month,
                                                             DashboardTimeRange::all};
QString titleKey(DashboardTimeRange range);
// The range's name in the interface language.
QString title(DashboardTimeRange range);
} // namespace dashboardTimeRange

// One day or one week of activity. Negative contributions of a sample add nothing.
struct DashboardActivityBucket {
    QDateTime date; // the first moment of the bucket's day or week
    qint64 characters = 0;
    double durationSeconds = 0;
    qint64 recordingCount = 0;

    bool operator==(const DashboardActivityBucket &) const = default;
};

// The last complete week's characters against the week before it.
struct DashboardWeekChange {
    enum class Kind {
        percent,
        unavailable,
        // Nothing the week before, something last week: no percentage can say that.
        newActivity,
    };
    Kind kind = Kind::unavailable;
    double percent = 0; // only for Kind::percent

    static DashboardWeekChange unavailable() { return {}; }
    bool operator==(const DashboardWeekChange &) const = default;
};

// The day picked in the heat map, if any.
struct DashboardHeatmapSelection {
    std::optional<QDateTime> date;

    // Picking the selected day again clears the selection; any other day becomes the selection.
    void toggle(const QDateTime &day);
    bool operator==(const DashboardHeatmapSelection &) const = default;
};

// A heat map column: up to seven days from the calendar's first weekday; an empty slot is no day.
using DashboardHeatmapWeek = QList<std::optional<DashboardActivityBucket>>;

// The first moment of the day or week that holds `date`; none for an invalid date.
std::optional<QDateTime> activityPeriodStart(const QDateTime &date, const DashboardCalendar &calendar,
                                             DashboardActivityPeriod period);

// The last `count` periods, oldest first, the one holding `reference` last. Samples are grouped
// once by period, so the work grows with samples plus buckets.
QList<DashboardActivityBucket> activityBuckets(const QList<DashboardActivitySample> &samples,
                                               DashboardActivityPeriod period, int count, const QDateTime &reference,
                                               const DashboardCalendar &calendar);

int weekdayOffset(const QDateTime &date, const DashboardCalendar &calendar);

// Day buckets cut into week columns; the first column is padded at its start so that each
// row is one weekday, and the last column may be shorter than seven.
QList<DashboardHeatmapWeek> heatmapWeeks(const QList<DashboardActivityBucket> &dayBuckets,
                                         const DashboardCalendar &calendar);

DashboardWeekChange weekChange(const QList<DashboardActivitySample> &samples, const QDateTime &reference,
                               const DashboardCalendar &calendar);

// How many week columns of 11 points with 4 points between them fit into `availableWidth`:
// none without weeks, else at least one and at most `weekCount`.
int visibleWeekCount(int weekCount, double availableWidth);

// The largest recording count of any bucket, at least 1.
qint64 heatmapMaximum(const QList<DashboardActivityBucket> &buckets);

} // namespace talvenor
