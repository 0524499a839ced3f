// Arbitrary bytes as a "Retry-After" header of a 429 answer (and of other statuses). Aborts when a
// delay is negative or not finite, or when a status other than 429 yields a rate limit.
#include "FuzzInput.h"

#include "net/AccelerationRateLimit.h"

#include <QTimeZone>

#include <cmath>

using namespace talvenor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int statusCode = data[0] % 2 == 0 ? 429 : 400 + data[0] % 100;
    const QByteArray header(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    const auto rateLimit = AccelerationRateLimit::fromResponse(statusCode, header, now);
    fuzzing::require(rateLimit.has_value() == (statusCode == 429));
    if (rateLimit && rateLimit->retryAfterSeconds) {
        fuzzing::require(std::isfinite(*rateLimit->retryAfterSeconds));
        fuzzing::require(*rateLimit->retryAfterSeconds >= 0);
        (void)rateLimit->errorDescription();
    }
    return 0;
}
