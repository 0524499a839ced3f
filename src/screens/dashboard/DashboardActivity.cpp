/*
 * Turns activity samples into runs of day or week buckets and derives the heat map columns and the
 * weekly comparison from them. activityBuckets is the core: groupByPeriod sums the samples by the
 * first date of their period, then the periods are walked up to the one holding the reference.
 * weekChange asks it for three weeks, while heatmapWeeks takes a finished list of day buckets. The
 * functions keep no state between calls; periods are counted as calendar dates through
 * DashboardCalendar and become moments only at the end.
 */
#include "screens/dashboard/DashboardActivity.h"

#include "core/LanguageManager.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace talvenor {

namespace dashboardActivityPeriod {

QString rawValue(DashboardActivityPeriod period)
{
    return period == DashboardActivityPeriod::day ? QStringLiteral("day") : QStringLiteral("week");
}

} // namespace dashboardActivityPeriod

namespace dashboardTimeRange {

QString titleKey(DashboardTimeRange range)
{
    // `all` leaves the switch for the final return, so every path yields a key.
    switch (range) {
    case DashboardTimeRange::week:
        return QStringLiteral("dashboard.7days");
    case DashboardTimeRange::month:
        return QStringLiteral("dashboard.30days");
    case DashboardTimeRange::all:
        break;
    }
    return QStringLiteral("dashboard.all_time");
}

QString title(DashboardTimeRange range)
{
    return localizedString(titleKey(range));
}

} // namespace dashboardTimeRange

namespace {

int daysPerPeriod(DashboardActivityPeriod period)
{
    return period == DashboardActivityPeriod::day ? 1 : 7;
}

QDate periodStartDay(const QDate &day, const DashboardCalendar &calendar, DashboardActivityPeriod period)
{
    // An invalid day stays invalid for both periods, which is what the callers test for.
    return period == DashboardActivityPeriod::day ? day : calendar.firstDayOfWeek(day);
}

// The samples summed by the first day of their period. Samples of one day share one moment, so
// the zone conversion is done once per distinct moment rather than once per sample.
QHash<QDate, DashboardActivityBucket> groupByPeriod(const QList<DashboardActivitySample> &samples,
                                                    const DashboardCalendar &calendar, DashboardActivityPeriod period)
{
    // Keyed by milliseconds since the epoch. Invalid results are stored too, so a moment that
    // yields no date is also converted just once.
    QHash<qint64, QDate> periodOfMoment;
    QHash<QDate, DashboardActivityBucket> groups;
    for (const DashboardActivitySample &sample : samples) {
        if (!sample.date.isValid())
            continue;
        const qint64 moment = sample.date.toMSecsSinceEpoch();
        auto known = periodOfMoment.constFind(moment);
        if (known == periodOfMoment.constEnd())
            known = periodOfMoment.insert(moment, periodStartDay(calendar.day(sample.date), calendar, period));
        if (!known->isValid())
            continue;
        // Creates a zeroed bucket on first use. Its `date` stays unset here; activityBuckets fills
        // it in.
        DashboardActivityBucket &group = groups[*known];
        group.characters += std::max<qint64>(0, sample.characters);
        // A NaN duration fails this comparison as well, so it cannot spoil the sum.
        if (sample.durationSeconds >= 0)
            group.durationSeconds += sample.durationSeconds;
        group.recordingCount += std::max<qint64>(0, sample.recordingCount);
    }
    return groups;
}

} // namespace

void DashboardHeatmapSelection::toggle(const QDateTime &day)
{
    // An empty selection equals no day, so the first pick goes to the else branch.
    if (date == day)
        date.reset();
    else
        date = day;
}

std::optional<QDateTime> activityPeriodStart(const QDateTime &date, const DashboardCalendar &calendar,
                                             DashboardActivityPeriod period)
{
    const QDate start = periodStartDay(calendar.day(date), calendar, period);
    if (!start.isValid())
        return std::nullopt;
    // A date can lack a first moment, as when a zone skipped a whole day by moving across the date
    // line.
    const QDateTime moment = calendar.startOfDay(start);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

QList<DashboardActivityBucket> activityBuckets(const QList<DashboardActivitySample> &samples,
                                               DashboardActivityPeriod period, int count, const QDateTime &reference,
                                               const DashboardCalendar &calendar)
{
    QList<DashboardActivityBucket> buckets;
    if (count < 1)
        return buckets;
    const QDate current = periodStartDay(calendar.day(reference), calendar, period);
    if (!current.isValid())
        return buckets;
    // Samples of all periods are grouped, but the loop below reads only the `count` periods it
    // walks through.
    const QHash<QDate, DashboardActivityBucket> groups = groupByPeriod(samples, calendar, period);
    buckets.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Steps in calendar days, not in blocks of 24 hours, so daylight-saving changes do not
        // shift the start. For 3 weeks with the current one starting on the 15th, the offsets -14,
        // -7 and 0 give the 1st, the 8th and the 15th. The cast makes the multiplication 64 bits
        // wide.
        const QDate start = current.addDays(qint64(i - (count - 1)) * daysPerPeriod(period));
        const QDateTime moment = start.isValid() ? calendar.startOfDay(start) : QDateTime();
        // A period without a first moment is left out, so the result can hold fewer than `count`
        // buckets.
        if (!moment.isValid())
            continue;
        // A period without samples gets a zeroed bucket, so quiet days and weeks keep their place
        // in the run.
        DashboardActivityBucket bucket = groups.value(start);
        bucket.date = moment;
        buckets.append(bucket);
    }
    return buckets;
}

int weekdayOffset(const QDateTime &date, const DashboardCalendar &calendar)
{
    const QDate day = calendar.day(date);
    // An invalid date counts as the first weekday, which means no padding in heatmapWeeks.
    return day.isValid() ? calendar.weekdayOffset(day) : 0;
}

QList<DashboardHeatmapWeek> heatmapWeeks(const QList<DashboardActivityBucket> &dayBuckets,
                                         const DashboardCalendar &calendar)
{
    const int leading = dayBuckets.isEmpty() ? 0 : weekdayOffset(dayBuckets.first().date, calendar);
    QList<DashboardHeatmapWeek> weeks;
    // Room for the last, partly filled column: 365 days after 3 empty slots make 368 / 7 + 1 = 53
    // columns.
    weeks.reserve((leading + dayBuckets.size()) / 7 + 1);
    // Starts with `leading` empty slots. From here on a bucket's row follows from its position in
    // the list, not from its date, so the buckets must be consecutive days, oldest first.
    DashboardHeatmapWeek week(leading);
    for (const DashboardActivityBucket &bucket : dayBuckets) {
        week.append(bucket);
        if (week.size() == 7) {
            weeks.append(week);
            week.clear();
        }
    }
    if (!week.isEmpty())
        weeks.append(week);
    return weeks;
}

DashboardWeekChange weekChange(const QList<DashboardActivitySample> &samples, const QDateTime &reference,
                               const DashboardCalendar &calendar)
{
    // The week before the last complete one, the last complete one, and the current week,
    // which is left out because it is not over.
    const QList<DashboardActivityBucket> weeks =
        activityBuckets(samples, DashboardActivityPeriod::week, 3, reference, calendar);
    // Without all three weeks the indexes below would not stand for the weeks they are meant to
    // be.
    if (weeks.size() != 3)
        return DashboardWeekChange::unavailable();
    const qint64 previous = weeks[0].characters;
    const qint64 last = weeks[1].characters;
    // Handles a zero base before the division below. Two empty weeks in a row count as
    // unavailable, not as a change of 0 percent.
    if (previous == 0)
        return last > 0 ? DashboardWeekChange{DashboardWeekChange::Kind::newActivity, 0}
                        : DashboardWeekChange::unavailable();
    // From 200 characters to 150 gives -50 / 200 * 100 = -25. The conversion to double comes
    // before the division, so the fraction is kept.
    return {DashboardWeekChange::Kind::percent, double(last - previous) / double(previous) * 100.0};
}

int visibleWeekCount(int weekCount, double availableWidth)
{
    if (weekCount <= 0)
        return 0;
    // An infinite or NaN width counts as 0 and so ends up as one column.
    const double width = std::isfinite(availableWidth) ? availableWidth : 0.0;
    // n columns need n * 15 - 4 points because the last one has no gap after it, hence the 4 added
    // first. A width of 100 gives 104 / 15, so 6 columns; a seventh would need 101.
    const double columns = std::floor(std::max(0.0, width + 4.0) / 15.0);
    if (columns <= 0)
        return 1;
    // Compared as a double, so a huge width is limited to `weekCount` before it could overflow an
    // int.
    return columns >= weekCount ? weekCount : int(columns);
}

qint64 heatmapMaximum(const QList<DashboardActivityBucket> &buckets)
{
    // Starting at 1 gives a usable maximum even for an empty list or one without recordings.
    qint64 maximum = 1;
    for (const DashboardActivityBucket &bucket : buckets)
        maximum = std::max(maximum, bucket.recordingCount);
    return maximum;
}

} // namespace talvenor
