#pragma once

#include <QDateTime>

#include <compare>

namespace talvenor {

// A moment as seconds, with fraction, since 2001-01-01 00:00:00 UTC: the form stored documents
// use for dates. Finer than QDateTime's milliseconds, so terms imported together can be a
// microsecond apart and still keep their order.
struct ReferenceDate {
    double secondsSinceReferenceDate = 0;

    static ReferenceDate fromDateTime(const QDateTime &time);
    static ReferenceDate now();
    QDateTime toDateTime() const;
    ReferenceDate addingSeconds(double seconds) const { return {secondsSinceReferenceDate + seconds}; }

    friend auto operator<=>(const ReferenceDate &, const ReferenceDate &) = default;
};

} // namespace talvenor
