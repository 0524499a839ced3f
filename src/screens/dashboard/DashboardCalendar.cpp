/*
 * Converts moments to calendar days in one time zone and back; the week arithmetic works on dates
 * alone, so the length of a day does not affect it.
 */
#include "screens/dashboard/DashboardCalendar.h"

#include <QLocale>

namespace talvenor {

DashboardCalendar DashboardCalendar::current()
{
    return {QTimeZone::systemTimeZone(), QLocale::system().firstDayOfWeek()};
}

QDate DashboardCalendar::day(const QDateTime &moment) const
{
    if (!moment.isValid())
        return {};
    return moment.toTimeZone(timeZone).date();
}

QDateTime DashboardCalendar::startOfDay(const QDate &date) const
{
    return date.startOfDay(timeZone);
}

QDate DashboardCalendar::firstDayOfWeek(const QDate &date) const
{
    if (!date.isValid())
        return {};
    return date.addDays(-weekdayOffset(date));
}

int DashboardCalendar::weekdayOffset(const QDate &date) const
{
    // Adding 7 avoids a negative remainder: with weeks from Sunday (7), Monday gives (1 - 7 + 7) %
    // 7 = 1.
    return (date.dayOfWeek() - int(firstWeekday) + 7) % 7;
}

} // namespace talvenor
