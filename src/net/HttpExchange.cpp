#include "net/HttpExchange.h"

#include "net/OneShotUploadDevice.h"
#include "net/SameOriginRedirect.h"
#include "platform/Clock.h"

#include <QNetworkAccessManager>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <utility>

namespace talvenor {

QByteArray HttpResponse::header(QByteArrayView name) const
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

namespace {

// Takes a reply's body as it arrives, within httpBodyLimits; aborts the reply once the body is
// past its limit.
class BoundedBodyReader {
public:
    explicit BoundedBodyReader(QNetworkReply &reply)
        : m_reply(reply)
        , m_connection(QObject::connect(&reply, &QNetworkReply::readyRead, &reply, [this] { take(); }))
    {
    }
    ~BoundedBodyReader() { QObject::disconnect(m_connection); }
    BoundedBodyReader(const BoundedBodyReader &) = delete;
    BoundedBodyReader &operator=(const BoundedBodyReader &) = delete;

    void take()
    {
        if (m_isPastLimit || m_isCut)
            return;
        const int status = m_reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool isSuccess = status >= 200 && status <= 299;
        const qsizetype limit = isSuccess ? httpBodyLimits::kMaximumAnswerBytes : httpBodyLimits::kErrorBodyReadBytes;
        // Only what has arrived: read(n) sets aside n bytes before it reads, and the array it
        // returns keeps them; a few bytes of answer would hold the whole limit for the
        // reply's life, and each such block stays in the heap once freed.
        m_body += m_reply.read(std::min<qint64>(limit + 1 - m_body.size(), m_reply.bytesAvailable()));
        if (m_body.size() <= limit)
            return;
        if (isSuccess) {
            m_isPastLimit = true;
            m_body.clear();
        } else {
            m_isCut = true;
            m_body.truncate(limit);
        }
        // Queued: aborting finishes the reply, which may end the awaiting coroutine and this
        // reader with it while the reply is still inside its readyRead.
        QNetworkReply *reply = &m_reply;
        QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    }

    // A successful answer too long to read.
    bool isPastLimit() const { return m_isPastLimit; }
    // An error body cut at its limit: the answer stands, though the reply was aborted.
    bool isCut() const { return m_isCut; }
    QByteArray takeBody() { return std::exchange(m_body, {}); }

private:
    QNetworkReply &m_reply;
    QMetaObject::Connection m_connection;
    QByteArray m_body;
    bool m_isPastLimit = false;
    bool m_isCut = false;
};

} // namespace

bool hasTransportError(const QNetworkReply &reply)
{
    if (reply.error() == QNetworkReply::NoError)
        return false;
    return !reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || int(reply.error()) < 200;
}

QNetworkReply *startHttpRequest(QNetworkAccessManager &network, const HttpExchangeRequest &exchange)
{
    QNetworkReply *reply = nullptr;
    QNetworkRequest request = exchange.request;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!exchange.isResendable) {
        // Qt sends a request again by itself when its kept-alive connection closes before the
        // answer, rewinding the body to do so. Given a body that cannot rewind, unbuffered (which
        // needs the length up front), it fails the request instead. A request without a body
        // gets an empty one for the same reason.
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        request.setHeader(QNetworkRequest::ContentLengthHeader, exchange.body.size());
        auto *body = new OneShotUploadDevice(exchange.body);
        reply = network.sendCustomRequest(request, exchange.method, body);
        body->setParent(reply);
    } else {
        reply = exchange.body.isEmpty() ? network.sendCustomRequest(request, exchange.method)
                                        : network.sendCustomRequest(request, exchange.method, exchange.body);
    }
    // Unread bytes wait in the socket, not in the reply, so a fast server is held back. Qt's HTTP
    // thread takes the limit only after the reply has handed it the request, which the reply
    // does from a call it queued while being created: set now, the limit would be lost; set
    // from a call queued behind that one, it reaches the HTTP thread before any answer does.
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(httpBodyLimits::kReplyBufferBytes); }, Qt::QueuedConnection);
    return reply;
}

QCoro::Task<HttpExchangeResult> sendHttpRequest(QNetworkAccessManager &network, Clock &clock,
                                                HttpExchangeRequest exchange)
{
    bool timedOut = false;
    QPointer<QNetworkReply> current;
    std::unique_ptr<ClockTimer> timer = clock.createTimer();
    QObject::connect(timer.get(), &ClockTimer::timedOut, timer.get(), [&current, &timedOut] {
        timedOut = true;
        if (current)
            current->abort();
    });
    timer->start(exchange.timeout); // one time-out for the request and the redirects it follows

    const QUrl origin = exchange.request.url();
    HttpExchangeRequest sent = exchange;
    for (int redirects = 0;; ++redirects) {
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(startHttpRequest(network, sent),
                                                                          [](QNetworkReply *r) { r->deleteLater(); });
        QNetworkReply *reply = owner.get();
        current = reply;
        BoundedBodyReader reader(*reply);
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
        reader.take();

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (reader.isPastLimit()) {
            timer->stop();
            co_return HttpExchangeResult{
                std::nullopt, networkRequestError::make(QNetworkReply::ProtocolFailure, false,
                                                        QStringLiteral("The answer is longer than %1 bytes")
                                                            .arg(httpBodyLimits::kMaximumAnswerBytes))};
        }
        if (timedOut || !status.isValid() || (!reader.isCut() && hasTransportError(*reply))) {
            timer->stop();
            co_return HttpExchangeResult{std::nullopt, networkRequestError::make(reply->error(), timedOut,
                                                                                  reply->errorString(), exchange.secrets)};
        }
        if (auto next = sameOriginRedirect::follow(sent, origin, status.toInt(), reply->rawHeader("Location"))) {
            if (redirects < sameOriginRedirect::kMaximumRedirects) {
                sent = std::move(*next);
                continue;
            }
            timer->stop();
            co_return HttpExchangeResult{std::nullopt,
                                         networkRequestError::make(QNetworkReply::TooManyRedirectsError, false,
                                                                   QStringLiteral("Too many redirects"))};
        }
        timer->stop();
        HttpResponse response;
        response.statusCode = status.toInt();
        for (const auto &pair : reply->rawHeaderPairs())
            response.headers.append(pair);
        response.body = reader.takeBody();
        co_return HttpExchangeResult{std::move(response), std::nullopt};
    }
}

} // namespace talvenor
