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
//
// A server may repeat a key in another spelling than it was sent in, so the known secrets are
// looked for in the text as the server meant it: each character may be written plainly,
// JSON-escaped ("\/", "\u002F"), percent-encoded in either letter case ("%2F", "%2f"), as a
// form-encoded space ("+") or as an HTML character reference ("&#47;", "&#x2F;", "&sol;"), in
// any mix, one escape deep; and line breaks (raw, "\n", "%0A", "<br>", with the indentation
// after them) do not cut a key. A key the server cut in pieces is covered piece by piece: every
// run of its fragments is replaced, a fragment being any 8 consecutive characters of it (half of
// a key of 9 to 16 characters, at least 4; keys of 8 characters or fewer only whole). So at most
// the first or last few characters of a key, fewer than a fragment, may stay where a server
// printed them apart from the rest. Percent-encoded bytes above 0x7F are not decoded.
QString redact(const QString &text, const QStringList &knownSecrets = {});

// The address as it may be logged: secret query values and the user-info password replaced.
QString redactedUrl(const QUrl &url);

} // namespace secretRedaction
} // namespace talvenor
