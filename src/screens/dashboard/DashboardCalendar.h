#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace talvenor {

// The user's calendar as the dashboard counts days and weeks: Gregorian, in one time zone, with
// weeks that begin on `firstWeekday` at the first moment of that day. A day is the calendar day
// in `timeZone`, so a daylight-saving day is 23 or 25 hours long and still one day.
struct DashboardCalendar {
    QTimeZone timeZone;
    Qt::DayOfWeek firstWeekday = Qt::Monday;

    // The system time zone and the system locale's first weekday, read afresh.
    static DashboardCalendar current();

    // The calendar day of `moment` in this calendar's zone.
    QDate day(const QDateTime &moment) const;
    // The first moment of `date` (local midnight, or the end of a transition gap at midnight).
    QDateTime startOfDay(const QDate &date) const;
    // The first day of the week that holds `date`.
    QDate firstDayOfWeek(const QDate &date) const;
    // 0 for the first weekday up to 6 for the day before it.
    int weekdayOffset(const QDate &date) const;
};

} // namespace talvenor
