/*
 * Keeps the state behind the activity heat map and tells its view when something shown may have
 * changed. setBuckets cuts the day buckets into week columns and finds the maximum,
 * setAvailableWidth decides how many of the newest columns are visible, and toggle moves the
 * selection. The first two compare the visible days before and after the change, so a selected day
 * that has left the visible columns is dropped before changed() goes out. The getters derive their
 * answers from this state on each call.
 */
#include "screens/dashboard/ActivityHeatmap.h"

#include "core/LanguageManager.h"
#include "screens/dashboard/DashboardTexts.h"

#include <cmath>

namespace talvenor {

double heatmapCellOpacity(qint64 recordingCount, qint64 maximum)
{
    if (recordingCount <= 0)
        return 0.1;
    // Keeps the divisor at log1p(1) or more, so a maximum of 0 cannot divide by zero.
    const double busiest = maximum >= 2 ? double(maximum) : 1.0;
    // The logarithm lifts small counts: 3 recordings against a maximum of 15 give ln 4 / ln 16 =
    // 0.5, and the next line turns that into 0.22 + 0.78 * 0.38, about 0.52. The cap holds a count
    // above the maximum at 1.0.
    const double share = std::min(1.0, std::log1p(double(recordingCount)) / std::log1p(busiest));
    return 0.22 + 0.78 * std::pow(share, 1.4);
}

ActivityHeatmap::ActivityHeatmap(DashboardCalendar calendar, QObject *parent)
    : QObject(parent)
    , m_calendar(std::move(calendar))
{
}

void ActivityHeatmap::setBuckets(QList<DashboardActivityBucket> buckets, int statsVersion)
{
    // Must be read before the members below are replaced, since it is worked out from m_weeks.
    const QList<QDateTime> before = visibleDates();
    m_buckets = std::move(buckets);
    m_weeks = heatmapWeeks(m_buckets, m_calendar);
    m_maximum = heatmapMaximum(m_buckets);
    // The first call has no earlier version to differ from, so it clears nothing here.
    if (m_statsVersion && *m_statsVersion != statsVersion)
        m_selection = {};
    m_statsVersion = statsVersion;
    dropSelectionOutsideVisibleDates(before);
    Q_EMIT changed();
}

void ActivityHeatmap::setAvailableWidth(double width)
{
    if (width == m_availableWidth)
        return;
    const QList<QDateTime> before = visibleDates();
    const int columns = visibleWeekCount();
    m_availableWidth = width;
    // The width is stored even when the column count stays the same, but nothing shown depends on
    // it then, so no signal is sent and the view is not rebuilt.
    if (visibleWeekCount() == columns)
        return;
    dropSelectionOutsideVisibleDates(before);
    Q_EMIT changed();
}

void ActivityHeatmap::toggle(const QDateTime &day)
{
    m_selection.toggle(day);
    Q_EMIT changed();
}

int ActivityHeatmap::visibleWeekCount() const
{
    // The namespace is spelled out because this method hides the free function of the same name.
    return talvenor::visibleWeekCount(int(m_weeks.size()), m_availableWidth);
}

QList<DashboardHeatmapWeek> ActivityHeatmap::visibleWeeks() const
{
    // Takes the tail of the list: with 53 weeks and room for 20, it starts at index 33.
    return m_weeks.mid(m_weeks.size() - visibleWeekCount());
}

QList<QDateTime> ActivityHeatmap::visibleDates() const
{
    QList<QDateTime> dates;
    for (const DashboardHeatmapWeek &week : visibleWeeks())
        for (const std::optional<DashboardActivityBucket> &slot : week)
            if (slot)
                dates.append(slot->date);
    return dates;
}

std::optional<QString> ActivityHeatmap::caption() const
{
    const QList<QDateTime> dates = visibleDates();
    if (dates.isEmpty() || m_buckets.isEmpty())
        return std::nullopt;
    if (visibleWeekCount() == m_weeks.size())
        return localizedString("dashboard.past_year");
    const AppLanguage language = LanguageManager::shared() ? LanguageManager::shared()->language() : AppLanguage::zhHans;
    // The visible columns are the newest ones, so the last bucket of all is also the last visible
    // day.
    return heatmapDateText(dates.first(), m_calendar, language) + u'–'
           + heatmapDateText(m_buckets.last().date, m_calendar, language);
}

std::optional<DashboardActivityBucket> ActivityHeatmap::selectedBucket() const
{
    if (!m_selection.date)
        return std::nullopt;
    // Looks the day up in the current buckets, so after new data the same selection yields the new
    // figures, and a day that has no bucket yields none.
    for (const DashboardActivityBucket &bucket : m_buckets)
        if (bucket.date == *m_selection.date)
            return bucket;
    return std::nullopt;
}

QString ActivityHeatmap::accessibleLabel(const DashboardActivityBucket &bucket) const
{
    const AppLanguage language = LanguageManager::shared() ? LanguageManager::shared()->language() : AppLanguage::zhHans;
    return heatmapDateText(bucket.date, m_calendar, language) + QStringLiteral(", ") + QString::number(bucket.recordingCount)
           + u' ' + localizedString("dashboard.recordings") + QStringLiteral(", ")
           + dashboardDurationText(bucket.durationSeconds) + u' ' + localizedString("dashboard.voice_duration");
}

void ActivityHeatmap::dropSelectionOutsideVisibleDates(const QList<QDateTime> &before)
{
    // Only a change of the visible days can drop the selection, not the first showing.
    const QList<QDateTime> after = visibleDates();
    // With unchanged visible days the selection stays, whatever day it holds.
    if (after == before || !m_selection.date)
        return;
    if (!after.contains(*m_selection.date))
        m_selection = {};
}

} // namespace talvenor
