#pragma once

#include "net/NetworkRequestError.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace talvenor {

class Clock;

// How much of an answer is ever held. The network library keeps at most kReplyBufferBytes
// unread (the rest waits in the socket, holding the server back); a successful answer is read
// whole up to kMaximumAnswerBytes and fails beyond it; an unsuccessful one is cut at
// kErrorBodyReadBytes, far more than the few hundred characters an error shows and enough for
// the error object it carries.
namespace httpBodyLimits {
inline constexpr qsizetype kReplyBufferBytes = 64 * 1024;
inline constexpr qsizetype kMaximumAnswerBytes = 16 * 1024 * 1024;
inline constexpr qsizetype kErrorBodyReadBytes = 64 * 1024;
} // namespace httpBodyLimits

struct HttpResponse {
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    // The first header of that name (compared without letter case), or empty.
    QByteArray header(QByteArrayView name) const;
};

// Either an HTTP answer (any status) or the transport failure that prevented one.
struct HttpExchangeResult {
    std::optional<HttpResponse> response;
    std::optional<NetworkRequestError> error;

    bool hasResponse() const { return response.has_value(); }
};

struct HttpExchangeRequest {
    QNetworkRequest request;
    QByteArray method;  // sent as given
    QByteArray body;    // empty: the request has no body
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    QStringList secrets; // keys the request carries, redacted from any error text
    // False for a request the server must see at most once (a signed request, whose nonce the
    // server spends on receipt): a connection that closes before the answer fails it.
    bool isResendable = true;
};

// Whether `reply` ended with a transport failure (a lost connection, a body cut short, an
// abort). Qt reports an HTTP status of 4xx/5xx as a reply error too (content, protocol and
// server errors, numbered from 200 up); with a status in hand that is an answer, not a failure.
bool hasTransportError(const QNetworkReply &reply);

// Starts sending one request as it stands (redirects are left to the caller, see
// sameOriginRedirect), its reply holding at most kReplyBufferBytes unread; the reply belongs to
// the caller.
QNetworkReply *startHttpRequest(QNetworkAccessManager &network, const HttpExchangeRequest &exchange);

// Sends one request and waits for the whole answer. Redirects are followed within the request's
// origin only; one to another origin is the answer. The time-out is measured on `clock`,
// so tests can let it pass without waiting; when it passes the request is aborted and fails
// with `timedOut`. The body is read within httpBodyLimits: an unsuccessful answer's is cut, a
// successful answer longer than kMaximumAnswerBytes fails with `badServerResponse`, and in
// either case the rest is never received. Main thread (the thread of `network`).
QCoro::Task<HttpExchangeResult> sendHttpRequest(QNetworkAccessManager &network, Clock &clock,
                                                HttpExchangeRequest exchange);

} // namespace talvenor
