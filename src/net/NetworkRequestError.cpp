/*
 * Translates the way a Qt request failed into the program's own error code and bundles it with the
 * original Qt error and a redacted description. One table drives the translation, and the caller's
 * time-out flag takes precedence over it.
 */
#include "net/NetworkRequestError.h"

#include "net/SecretRedaction.h"

#include <array>
#include <utility>

namespace talvenor::networkRequestError {

namespace {

using QtError = QNetworkReply::NetworkError;

// Errors about HTTP content (4xx/5xx) never reach this table: a reply with a status is an
// answer, not a transport failure.
constexpr std::array<std::pair<QtError, NetworkErrorCode>, 21> kTable{{
    {QNetworkReply::ConnectionRefusedError, NetworkErrorCode::cannotConnectToHost},
    {QNetworkReply::RemoteHostClosedError, NetworkErrorCode::networkConnectionLost},
    // A request that may not be sent twice whose connection closed before the answer.
    {QNetworkReply::ContentReSendError, NetworkErrorCode::networkConnectionLost},
    {QNetworkReply::HostNotFoundError, NetworkErrorCode::cannotFindHost},
    {QNetworkReply::TimeoutError, NetworkErrorCode::timedOut},
    {QNetworkReply::OperationCanceledError, NetworkErrorCode::cancelled},
    {QNetworkReply::SslHandshakeFailedError, NetworkErrorCode::secureConnectionFailed},
    {QNetworkReply::TemporaryNetworkFailureError, NetworkErrorCode::networkConnectionLost},
    {QNetworkReply::NetworkSessionFailedError, NetworkErrorCode::notConnectedToInternet},
    {QNetworkReply::BackgroundRequestNotAllowedError, NetworkErrorCode::notConnectedToInternet},
    {QNetworkReply::TooManyRedirectsError, NetworkErrorCode::httpTooManyRedirects},
    {QNetworkReply::InsecureRedirectError, NetworkErrorCode::badServerResponse},
    {QNetworkReply::ProxyConnectionRefusedError, NetworkErrorCode::cannotConnectToHost},
    {QNetworkReply::ProxyConnectionClosedError, NetworkErrorCode::networkConnectionLost},
    {QNetworkReply::ProxyNotFoundError, NetworkErrorCode::cannotFindHost},
    {QNetworkReply::ProxyTimeoutError, NetworkErrorCode::timedOut},
    {QNetworkReply::ProxyAuthenticationRequiredError, NetworkErrorCode::userAuthenticationRequired},
    {QNetworkReply::ProtocolUnknownError, NetworkErrorCode::unsupportedURL},
    {QNetworkReply::ProtocolInvalidOperationError, NetworkErrorCode::badServerResponse},
    {QNetworkReply::ProtocolFailure, NetworkErrorCode::badServerResponse},
    {QNetworkReply::UnknownNetworkError, NetworkErrorCode::unknown},
}};

} // namespace

NetworkErrorCode codeFor(QNetworkReply::NetworkError error, bool timedOutByCaller)
{
    // Tested before the table because an aborted reply carries OperationCanceledError, which the
    // table would turn into cancelled (-999) instead of timedOut (-1001). The flag wins over
    // whatever error the reply holds.
    if (timedOutByCaller)
        return NetworkErrorCode::timedOut;
    // The first matching row decides, so a second row for the same Qt error would have no effect.
    for (const auto &[qtError, code] : kTable) {
        if (qtError == error)
            return code;
    }
    // Errors without a row, such as UnknownProxyError, end up here as -1.
    return NetworkErrorCode::unknown;
}

NetworkRequestError make(QNetworkReply::NetworkError error, bool timedOutByCaller, const QString &description,
                         const QStringList &knownSecrets)
{
    // The Qt error is kept beside the code because the table merges several: RemoteHostClosedError
    // and ProxyConnectionClosedError both become -1005. Redaction runs even when no known secrets
    // are passed.
    return {codeFor(error, timedOutByCaller), error, secretRedaction::redact(description, knownSecrets)};
}

} // namespace talvenor::networkRequestError
