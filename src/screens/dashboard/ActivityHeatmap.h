#pragma once

#include "screens/dashboard/DashboardActivity.h"

#include <QObject>

namespace talvenor {

// The fill opacity of a day: 0.1 without recordings, else growing with the logarithm of the
// count up to 1.0 for the busiest day.
double heatmapCellOpacity(qint64 recordingCount, qint64 maximum);

// The state of the heat map tile: the year of day buckets in week columns, how many of the
// newest columns fit the width it is given, and the selected day. The selection is cleared
// when the statistics change (a new `statsVersion`) and when its day scrolls out of the
// visible columns; it is not restored when the day comes back. Main thread.
class ActivityHeatmap : public QObject {
    Q_OBJECT
public:
    explicit ActivityHeatmap(DashboardCalendar calendar, QObject *parent = nullptr);

    // New data; a `statsVersion` other than the last one clears the selection.
    void setBuckets(QList<DashboardActivityBucket> buckets, int statsVersion);
    void setAvailableWidth(double width);
    void toggle(const QDateTime &day);

    const QList<DashboardActivityBucket> &buckets() const { return m_buckets; }
    const QList<DashboardHeatmapWeek> &weeks() const { return m_weeks; }
    qint64 maximum() const { return m_maximum; }
    double availableWidth() const { return m_availableWidth; }
    int visibleWeekCount() const;
    // The newest columns that fit, oldest first.
    QList<DashboardHeatmapWeek> visibleWeeks() const;
    // The days of the visible columns, column by column and top to bottom.
    QList<QDateTime> visibleDates() const;
    // "The past year" when every column fits; else the first visible day to the last day;
    // none without data.
    std::optional<QString> caption() const;
    const DashboardHeatmapSelection &selection() const { return m_selection; }
    std::optional<DashboardActivityBucket> selectedBucket() const;
    // The spoken description of a day's cell.
    QString accessibleLabel(const DashboardActivityBucket &bucket) const;
    const DashboardCalendar &calendar() const { return m_calendar; }

Q_SIGNALS:
    // Anything shown changed: data, visible columns or selection.
    void changed();

private:
    void dropSelectionOutsideVisibleDates(const QList<QDateTime> &before);

    DashboardCalendar m_calendar;
    QList<DashboardActivityBucket> m_buckets;
    QList<DashboardHeatmapWeek> m_weeks;
    qint64 m_maximum = 1;
    std::optional<int> m_statsVersion;
    double m_availableWidth = 0;
    DashboardHeatmapSelection m_selection;
};

} // namespace talvenor
