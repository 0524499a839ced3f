#pragma once

#include "core/AppLanguage.h"
#include "screens/dashboard/DashboardActivity.h"

#include <QLocale>
#include <QString>

namespace talvenor {

// What a figure shows when it cannot be computed.
inline QString dashboardMissingFigure()
{
    return QStringLiteral("—");
}

// Whole seconds, whole minutes, or hours with the minutes when there are any; fractions and
// leftover seconds are dropped and a negative duration reads as 0 seconds. Unit words come from
// the interface language's table.
QString dashboardDurationText(double seconds);

// The dates of the dashboard in the calendar, written as the interface language writes them and
// alike everywhere on the page: in Chinese year "/" month "/" day without zero padding (2025/3/7,
// 3/7 without the year), in English day, short month name and year (7 Mar 2025, 7 Mar).
QString dashboardMonthDayText(const QDateTime &date, const DashboardCalendar &calendar, AppLanguage language);
QString heatmapDateText(const QDateTime &date, const DashboardCalendar &calendar, AppLanguage language);

// The seven days from `start` to `last`: 3/2–3/8 in Chinese; 2–8 Mar in English, or 24 Feb–2 Mar
// across two months.
QString dashboardWeekText(const QDateTime &start, const QDate &last, const DashboardCalendar &calendar,
                          AppLanguage language);

// A per-day figure: "<0.01" for a tiny positive value, else at most two fraction digits rounded
// half to even, with the digit grouping of the interface language's locale ("en" or "zh-Hans").
QString formatDashboardNumber(double value, AppLanguage language);

// A count with the digit grouping of `locale` (the system locale on screen).
QString dashboardWholeNumber(qint64 value, const QLocale &locale);

// Characters a minute as "%.0f", or the missing figure without spoken time.
QString dashboardSpeedText(qint64 characters, double durationSeconds);

// "%+.1f%%" for a percentage; otherwise the text of the new-activity or unavailable key.
QString weekChangeText(const DashboardWeekChange &change);

} // namespace talvenor
