/*
 * Converts between QDateTime and seconds counted from 2001 by shifting the epoch in whole
 * milliseconds.
 */
#include "prompts/ReferenceDate.h"

#include <cmath>

namespace talvenor {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceEpochMs = 978307200000;

} // namespace

ReferenceDate ReferenceDate::fromDateTime(const QDateTime &time)
{
    return {static_cast<double>(time.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0};
}

ReferenceDate ReferenceDate::now()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

QDateTime ReferenceDate::toDateTime() const
{
    // Rounded rather than cut off, so 0.0016 seconds gives 2 ms; finer fractions are lost.
    const auto ms = static_cast<qint64>(std::llround(secondsSinceReferenceDate * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(kReferenceEpochMs + ms, Qt::UTC);
}

} // namespace talvenor
