#include "net/HttpExchange.h"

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

QCoro::Task<HttpExchangeResult> sendHttpRequest(QNetworkAccessManager &network, Clock &clock,
                                                HttpExchangeRequest exchange)
{
    QNetworkReply *reply = exchange.body.isEmpty()
                               ? network.sendCustomRequest(exchange.request, exchange.method)
                               : network.sendCustomRequest(exchange.request, exchange.method, exchange.body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });

    bool timedOut = false;
    std::unique_ptr<ClockTimer> timer = clock.createTimer();
    QObject::connect(timer.get(), &ClockTimer::timedOut, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    timer->start(exchange.timeout);

    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    timer->stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && !timedOut && reply->error() != QNetworkReply::OperationCanceledError) {
        HttpResponse response;
        response.statusCode = status.toInt();
        for (const auto &pair : reply->rawHeaderPairs())
            response.headers.append(pair);
        response.body = reply->readAll();
        co_return HttpExchangeResult{std::move(response), std::nullopt};
    }
    co_return HttpExchangeResult{
        std::nullopt, networkRequestError::make(reply->error(), timedOut, reply->errorString(), exchange.secrets)};
}

} // namespace talvenor
