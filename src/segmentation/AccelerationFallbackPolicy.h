#pragma once

#include "transports/CloudRequestError.h"

#include <QString>

#include <optional>

namespace talvenor {

// How a segmented session reads a failed request: whether sending the rest of the recording
// once more is worthwhile, and the short class its log lines name the error by.
namespace accelerationFallback {

struct ErrorClass {
    QString code;               // "cancelled", "rate_limited", "url_-1001", "http_error" …
    std::optional<int> status; // the HTTP status where the error has one

    // " error=<code>" and, with a status, " http=<status>".
    QString logText() const;

    friend bool operator==(const ErrorClass &, const ErrorClass &) = default;
};

// Worth a whole-remainder retry: network failures other than a refused or unusable address or a
// cancellation, rate limiting, and the transport errors that say so themselves.
bool isFallbackEligible(const CloudRequestError &error);
ErrorClass errorClass(const CloudRequestError &error);
// The transport found no speech in the clip.
bool isNoSpeech(const CloudRequestError &error);
// The error's type name as the per-segment log lines carry it ("MultimodalServiceError").
QString typeName(const CloudRequestError &error);

} // namespace accelerationFallback
} // namespace talvenor
