#pragma once

#include "history/DashboardActivitySample.h"
#include "screens/dashboard/DashboardCalendar.h"

#include <QDateTime>
#include <QList>

namespace talvenor::testing {

inline DashboardCalendar berlinMonday()
{
    return {QTimeZone("Europe/Berlin"), Qt::Monday};
}

inline DashboardCalendar utcSunday()
{
    return {QTimeZone::utc(), Qt::Sunday};
}

// A local time of day on a calendar day of `calendar`'s zone.
inline QDateTime at(const DashboardCalendar &calendar, const QDate &day, QTime time = QTime(12, 0))
{
    return QDateTime(day, time, calendar.timeZone);
}

// A statistics event's sample as the store makes it: dated at the first moment of its day.
inline DashboardActivitySample sampleOn(const DashboardCalendar &calendar, const QDate &day, qint64 characters,
                                        double seconds = 10, qint64 recordings = 1)
{
    return {calendar.startOfDay(day), characters, seconds, recordings};
}

} // namespace talvenor::testing
