#pragma once

#include "net/AccelerationRateLimit.h"
#include "net/NetworkRequestError.h"
#include "providers/ManagedBFFError.h"
#include "providers/VoiceCommandProcessingMode.h"
#include "transports/FunASRRealtimeError.h"
#include "transports/MultimodalServiceError.h"

#include <variant>

namespace talvenor {

// The caller of a request stopped it (not a time-out).
struct RequestCancelled {
    friend bool operator==(const RequestCancelled &, const RequestCancelled &) = default;
};

// A body that could not be written as JSON, or an answer that is not JSON where JSON was required.
struct JsonCodingError {
    QString detail;

    friend bool operator==(const JsonCodingError &, const JsonCodingError &) = default;
};

// Any error a cloud request can end with. Errors that are not the client's own (transport
// failures, processing-mode errors, cancellation) pass through unchanged.
using CloudRequestError =
    std::variant<MultimodalServiceError, VoiceCommandProcessingError, NetworkRequestError, RequestCancelled,
                 AccelerationRateLimit, ManagedBFFError, JsonCodingError, FunASRRealtimeError>;

namespace cloudRequestError {

// What the user sees for `error`: each error's own description.
QString description(const CloudRequestError &error);
// What a user can act on after a failed take, short enough for the capsule: the service refused
// the key (and where to fix it), the service failed, no connection, the request timed out. It
// never carries what a server answered; that stays in `description` for the log.
QString userReason(const CloudRequestError &error);
// A stable diagnostic rendering that names the error kind, for log lines ("httpError(401): ...").
// Secrets are already redacted from every part of it.
QString debugDescription(const CloudRequestError &error);
// Whether `error` comes from how the speech service is set up (switched off, no usable
// address, a key the provider refuses), so sending the same audio again cannot help until
// the user changes the setup.
bool needsProviderSetup(const CloudRequestError &error);
// A DashScope frame or reply that breaks the protocol.
CloudRequestError invalidRealtimeEvent();

} // namespace cloudRequestError
} // namespace talvenor
