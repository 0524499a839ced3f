#include "net/SameOriginRedirect.h"

namespace talvenor::sameOriginRedirect {

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &url) {
        const QString scheme = url.scheme().toLower();
        return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

bool isRedirectStatus(int statusCode)
{
    switch (statusCode) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        return true;
    default:
        return false;
    }
}

std::optional<HttpExchangeRequest> follow(const HttpExchangeRequest &sent, const QUrl &origin, int statusCode,
                                          const QByteArray &location)
{
    if (!isRedirectStatus(statusCode) || location.trimmed().isEmpty())
        return std::nullopt;
    const QUrl target = sent.request.url().resolved(QUrl::fromEncoded(location.trimmed()));
    if (!target.isValid() || !isSameOrigin(origin, target))
        return std::nullopt;

    HttpExchangeRequest next = sent;
    next.request.setUrl(target);
    if (statusCode != 307 && statusCode != 308 && sent.method != "HEAD") {
        next.method = "GET";
        next.body.clear();
        next.request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    }
    return next;
}

} // namespace talvenor::sameOriginRedirect
