#pragma once

#include "net/HttpExchange.h"
#include "transports/AsyncWakeup.h"
#include "transports/CloudRequestError.h"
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

// One request whose answer is read as the bytes arrive: first the head, then the body as lines
// that end at a carriage return, a line feed or both. Redirects are followed within the
// request's origin only (sameOriginRedirect); one to another origin is the answer. The time-out counts from the last bytes
// received (a stream that keeps talking is not cut). Cancellation aborts the reply and fails
// the pending read with `RequestCancelled`. Main thread.
class HttpLineStream : public QObject {
    Q_OBJECT
public:
    HttpLineStream(QNetworkAccessManager &network, Clock &clock, HttpExchangeRequest exchange,
                   std::shared_ptr<CancellationFlag> cancellation, QObject *parent = nullptr);

    // The keys the request carries, for redacting what the server echoes back.
    const QStringList &secrets() const { return m_exchange.secrets; }
    ~HttpLineStream() override;

    // Sends the request and waits for the answer's head.
    QCoro::Task<std::variant<HttpStreamHead, CloudRequestError>> open();
    QCoro::Task<HttpLineRead> nextLine();
    // The rest of the body in one piece.
    QCoro::Task<std::variant<QByteArray, CloudRequestError>> readBody();

private:
    void progressed() { m_wakeup.wake(); }

    std::optional<QByteArray> takeLine(bool atEnd);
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
    QByteArray m_buffer;
    bool m_skipLeadingLineFeed = false;
    bool m_isFinished = false;
    bool m_timedOut = false;
    bool m_cancelled = false;
    AsyncWakeup m_wakeup;
};

} // namespace talvenor
