#pragma once

#include "net/HttpExchange.h"
#include "transports/AsyncWakeup.h"
#include "transports/CloudRequestError.h"
#include "transports/LineSplitter.h"
#include "transports/RequestContext.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace talvenor {

class Clock;
class ClockTimer;

// The head of a streamed answer.
struct HttpStreamHead {
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers;

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    QByteArray header(QByteArrayView name) const;
};

// One line of a streamed body, the end of the body (neither set), or the failure that cut it.
struct HttpLineRead {
    std::optional<QByteArray> line;
    std::optional<CloudRequestError> error;

    bool isEnd() const { return !line && !error; }
};

// What readBody does with a body longer than its limit.
enum class BodyBeyondLimit {
    fail, // the read fails with `invalidResponse` (an answer that must be read whole)
    cut,  // the first bytes up to the limit are the body and the rest is never read (an error body)
};

// One request whose answer is read as the bytes arrive: first the head, then the body as lines
// that end at a carriage return, a line feed or both. Redirects are followed within the
// request's origin only (sameOriginRedirect); one to another origin is the answer. The time-out counts from the last bytes
// received (a stream that keeps talking is not cut). Cancellation aborts the reply and fails
// the pending read with `RequestCancelled`. Main thread.
//
// Memory stays bounded whatever the server sends: the network library holds at most
// kReplyBufferBytes unread, a line may hold at most kMaximumLineBytes (a longer one fails the
// read with `invalidResponse` and ends the request), and readBody reads at most its limit.
class HttpLineStream : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaximumLineBytes = 1024 * 1024;
    // An answer read in one piece (a one-shot transcription or completion).
    static constexpr qsizetype kMaximumAnswerBytes = httpBodyLimits::kMaximumAnswerBytes;
    // What is read of an error body.
    static constexpr qsizetype kErrorBodyReadBytes = httpBodyLimits::kErrorBodyReadBytes;
    static constexpr qsizetype kReplyBufferBytes = httpBodyLimits::kReplyBufferBytes;

    HttpLineStream(QNetworkAccessManager &network, Clock &clock, HttpExchangeRequest exchange,
                   std::shared_ptr<CancellationFlag> cancellation, QObject *parent = nullptr);

    // The keys the request carries, for redacting what the server echoes back.
    const QStringList &secrets() const { return m_exchange.secrets; }
    ~HttpLineStream() override;

    // Sends the request and waits for the answer's head.
    QCoro::Task<std::variant<HttpStreamHead, CloudRequestError>> open();
    QCoro::Task<HttpLineRead> nextLine();
    // The rest of the body in one piece, at most `limit` bytes of it (see BodyBeyondLimit).
    QCoro::Task<std::variant<QByteArray, CloudRequestError>> readBody(qsizetype limit, BodyBeyondLimit beyondLimit);
    // The body of an answer read in one piece: a successful one whole (longer than
    // kMaximumAnswerBytes fails), an unsuccessful one cut at kErrorBodyReadBytes.
    QCoro::Task<std::variant<QByteArray, CloudRequestError>> readAnswerBody(const HttpStreamHead &head);
    // The lines of an error body joined with no separator, from its first kErrorBodyReadBytes.
    QCoro::Task<std::variant<QByteArray, CloudRequestError>> readErrorLines();

private:
    void progressed() { m_wakeup.wake(); }

    // Moves what the reply holds into m_lines, up to `limit` bytes not yet taken; false when
    // nothing was moved.
    bool readMore(qsizetype limit);
    // Ends the request with `error`; every later read fails with it too.
    void failWith(CloudRequestError error);
    std::optional<CloudRequestError> failure() const;
    void restartTimer();
    // Sends `exchange` in place of any earlier reply (a redirect being followed).
    void startReply(const HttpExchangeRequest &exchange);
    void dropReply();

    QNetworkAccessManager &m_network;
    Clock &m_clock;
    HttpExchangeRequest m_exchange;
    std::shared_ptr<CancellationFlag> m_cancellation;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<ClockTimer> m_timer;
    LineSplitter m_lines{kMaximumLineBytes};
    std::optional<CloudRequestError> m_readError;
    bool m_isFinished = false;
    bool m_timedOut = false;
    bool m_cancelled = false;
    AsyncWakeup m_wakeup;
};

} // namespace talvenor
