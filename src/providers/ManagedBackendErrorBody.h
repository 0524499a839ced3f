#pragma once

#include "providers/ManagedBFFError.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace talvenor::managedBackendErrorBody {

// Checks a managed answer: nothing for a 2xx status; `invalidResponse` when there was no HTTP
// status at all; otherwise `server` with the body's "error" and "message" texts, falling back
// to "HTTP_<status>" and the localised request-failed text. `secrets` (what the request carried
// to identify the installation) are redacted from the message.
std::optional<ManagedBFFError> parse(std::optional<int> httpStatus, const QByteArray &body,
                                     const QStringList &secrets);

} // namespace talvenor::managedBackendErrorBody
