#pragma once

#include "providers/VoiceCommandProcessingMode.h"
#include "transports/MultimodalServiceError.h"

#include <QByteArray>
#include <QStringList>

#include <variant>

namespace talvenor {

using ManagedRequestError = std::variant<MultimodalServiceError, VoiceCommandProcessingError>;

namespace managedErrorMapping {

// How long a server's message may be in an HTTP error, in user-perceived characters.
inline constexpr int kMessageCharacterLimit = 300;

// The error an unsuccessful managed answer fails with, from its error body {"error", "message"}.
// Only the "error" code selects a case, never the status. Status 429 must not reach this: it
// is a rate limit. Never fails; a body that is not a JSON object counts as having neither member.
// `secrets` (what the request carried to identify the installation) are redacted from the
// message before it is cut.
ManagedRequestError mapManagedError(int statusCode, const QByteArray &body, const QStringList &secrets);

// `text` cut to its first `limit` user-perceived characters (a letter with its combining
// marks, an emoji sequence, a surrogate pair stay whole).
QString cutToCharacters(const QString &text, int limit);

} // namespace managedErrorMapping
} // namespace talvenor
