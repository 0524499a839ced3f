#include "net/HttpExchange.h"

#include "net/OneShotUploadDevice.h"
#include "net/SameOriginRedirect.h"
#include "platform/Clock.h"

#include <QNetworkAccessManager>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

namespace talvenor {

QByteArray HttpResponse::header(QByteArrayView name) const
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool hasTransportError(const QNetworkReply &reply)
{
    if (reply.error() == QNetworkReply::NoError)
        return false;
    return !reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || int(reply.error()) < 200;
}

QNetworkReply *startHttpRequest(QNetworkAccessManager &network, const HttpExchangeRequest &exchange)
{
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
        QNetworkReply *reply = network.sendCustomRequest(request, exchange.method, body);
        body->setParent(reply);
        return reply;
    }
    return exchange.body.isEmpty() ? network.sendCustomRequest(request, exchange.method)
                                   : network.sendCustomRequest(request, exchange.method, exchange.body);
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
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (timedOut || !status.isValid() || hasTransportError(*reply)) {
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
        response.body = reply->readAll();
        co_return HttpExchangeResult{std::move(response), std::nullopt};
    }
}

} // namespace talvenor
