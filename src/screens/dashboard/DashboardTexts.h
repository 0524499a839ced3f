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

// Month "/" day of the date in the calendar, without zero padding: 3/7.
QString dashboardMonthDayText(const QDateTime &date, const DashboardCalendar &calendar);

// The date in the calendar as the interface language writes it: year "/" month "/" day without
// zero padding in Chinese (2025/3/7), day, short month name and year in English (7 Mar 2025).
QString heatmapDateText(const QDateTime &date, const DashboardCalendar &calendar,
                        AppLanguage language = AppLanguage::zhHans);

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
