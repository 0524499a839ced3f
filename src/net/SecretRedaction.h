#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace talvenor {

// Everything a network client logs or shows about a request goes through these, so no API
// key, token or signature reaches a log line or an error text. Some providers carry their key
// in the address itself (a "key" query parameter), and the network library repeats the whole
// address in its own error texts.
namespace secretRedaction {

inline constexpr auto kPlaceholder = "<redacted>";

// `text` with every secret it can recognise replaced by the placeholder: the values of
// secret-bearing query parameters ("key", "api_key", "access_token", "token", "signature", ...)
// in any address inside it, the password of any "user:password@" part, bearer tokens and
// the values of the secret headers this program sends, and each of `knownSecrets` wherever it
// appears (the keys the caller holds; blank entries are ignored).
QString redact(const QString &text, const QStringList &knownSecrets = {});

// The address as it may be logged: secret query values and the user-info password replaced.
QString redactedUrl(const QUrl &url);

} // namespace secretRedaction
} // namespace talvenor
