#pragma once

#include "net/HttpExchange.h"

#include <QUrl>

#include <optional>

namespace talvenor::sameOriginRedirect {

// Redirects are followed by the program itself, never by the network library, and only within
// the origin (scheme, host and port) of the address the request was first sent to: the
// request's credentials (a bearer key, a key in the query, signing headers) were meant for that
// origin alone. A redirect anywhere else is not followed; its 3xx answer is the answer.
inline constexpr int kMaximumRedirects = 10;

bool isSameOrigin(const QUrl &a, const QUrl &b);
bool isRedirectStatus(int statusCode);

// The request to send after an answer with `statusCode` and `location` to `sent` (which went to
// `sent.request.url()`), when that answer is a redirect to be followed: one within the origin
// of `origin`. 307 and 308 repeat the method and body; 301, 302 and 303 turn into a GET without
// a body (HEAD stays HEAD).
std::optional<HttpExchangeRequest> follow(const HttpExchangeRequest &sent, const QUrl &origin, int statusCode,
                                          const QByteArray &location);

} // namespace talvenor::sameOriginRedirect
