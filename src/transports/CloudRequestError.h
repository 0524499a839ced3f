#pragma once

#include "providers/VoiceCommandProcessingMode.h"
#include "transports/MultimodalServiceError.h"
#include "transports/NetworkRequestError.h"

#include <variant>

namespace talvenor {

// The caller of a request stopped it (not a time-out).
struct RequestCancelled {
    friend bool operator==(const RequestCancelled &, const RequestCancelled &) = default;
};

// Any error a cloud request can end with. Errors that are not the client's own (transport
// failures, processing-mode errors, cancellation) pass through unchanged.
using CloudRequestError =
    std::variant<MultimodalServiceError, VoiceCommandProcessingError, NetworkRequestError, RequestCancelled>;

namespace cloudRequestError {

// What the user sees for `error`: each error's own description.
QString description(const CloudRequestError &error);

} // namespace cloudRequestError
} // namespace talvenor
