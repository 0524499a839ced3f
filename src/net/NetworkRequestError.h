#pragma once

#include <QNetworkReply>
#include <QString>

namespace talvenor {

// Why a request got no HTTP answer at all. The values are the well-known URL-loading error
// numbers, which the cloud client's log words carry ("network_-1004"), so a log reads the
// same whatever network library made the request.
enum class NetworkErrorCode {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    dnsLookupFailed = -1006,
    httpTooManyRedirects = -1007,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    userAuthenticationRequired = -1013,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
};

struct NetworkRequestError {
    NetworkErrorCode code = NetworkErrorCode::unknown;
    QNetworkReply::NetworkError qtError = QNetworkReply::UnknownNetworkError;
    QString description; // the library's text, secrets already redacted

    int codeValue() const { return int(code); }

    friend bool operator==(const NetworkRequestError &, const NetworkRequestError &) = default;
};

namespace networkRequestError {

// The one table from Qt's transport errors to codes. `timedOutByCaller` marks an abort the
// request's own time-out made, which Qt reports as a cancellation.
NetworkErrorCode codeFor(QNetworkReply::NetworkError error, bool timedOutByCaller);

// `description` is redacted here, with `knownSecrets` (the keys the request carried).
NetworkRequestError make(QNetworkReply::NetworkError error, bool timedOutByCaller, const QString &description,
                         const QStringList &knownSecrets = {});

} // namespace networkRequestError
} // namespace talvenor
