#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace talvenor {

// A cloud service answered 429. The request scheduler pauses every cloud request for
// `retryAfterSeconds` when it is known; transports pass the error on unchanged.
struct AccelerationRateLimit {
    std::optional<double> retryAfterSeconds; // never negative

    // For status 429: the "Retry-After" header as decimal seconds (a negative value becomes 0),
    // else as an HTTP date turned into seconds from `now` (a past date becomes 0), else
    // unknown. Nothing for any other status.
    static std::optional<AccelerationRateLimit> fromResponse(int statusCode, const QByteArray &retryAfterHeader,
                                                             const QDateTime &now);

    QString errorDescription() const;

    friend bool operator==(const AccelerationRateLimit &, const AccelerationRateLimit &) = default;
};

} // namespace talvenor
