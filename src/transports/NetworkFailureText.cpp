/*
 * Sorts a request error into a word for the log and a hint for the user. Both functions look only
 * at the network alternative of the error variant; any other alternative takes the general answer.
 */
#include "transports/NetworkFailureText.h"

namespace talvenor::networkFailureText {

QString networkErrorClass(const CloudRequestError &error)
{
    const auto *networkError = std::get_if<NetworkRequestError>(&error);
    if (!networkError)
        return QStringLiteral("unknown");
    switch (networkError->code) {
    case NetworkErrorCode::timedOut:
        return QStringLiteral("timeout");
    case NetworkErrorCode::cannotFindHost:
    case NetworkErrorCode::dnsLookupFailed:
        return QStringLiteral("dns");
    case NetworkErrorCode::notConnectedToInternet:
        return QStringLiteral("offline");
    default:
        // Codes without a word of their own keep their number, so the log can still tell them
        // apart.
        return QStringLiteral("network_%1").arg(networkError->codeValue());
    }
}

QString customProviderFailureText(const CloudRequestError &error)
{
    const auto *networkError = std::get_if<NetworkRequestError>(&error);
    if (networkError) {
        // These are the same five codes that OpenAICompatibleRequests::isRetryable accepts. Being
        // offline is not among them and gets the configuration hint below.
        switch (networkError->code) {
        case NetworkErrorCode::timedOut:
        case NetworkErrorCode::cannotFindHost:
        case NetworkErrorCode::dnsLookupFailed:
        case NetworkErrorCode::cannotConnectToHost:
        case NetworkErrorCode::networkConnectionLost:
            return QStringLiteral("当前为自定义通道，请检查 endpoint/model/key/网络连接后重试。");
        default:
            break;
        }
    }
    return QStringLiteral("当前为自定义通道，请检查 endpoint/model/key/网络配置。");
}

} // namespace talvenor::networkFailureText
