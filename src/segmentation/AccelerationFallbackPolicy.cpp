/*
 * Sorts the alternatives of a CloudRequestError variant for two uses: deciding whether a failed
 * request earns another try, and naming the failure in logs. The free functions inspect the
 * variant and keep no state, so they can be called in any order. errorClass() falls back on
 * typeName() for alternatives that have no class of their own.
 */
#include "segmentation/AccelerationFallbackPolicy.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace talvenor::accelerationFallback {

namespace {

// Requests that failed this way would fail again: the caller stopped them, or the address or
// the credentials are at fault.
constexpr std::array kFinalNetworkCodes{
    NetworkErrorCode::cancelled,
    NetworkErrorCode::badURL,
    NetworkErrorCode::unsupportedURL,
    NetworkErrorCode::userAuthenticationRequired,
};

// The names of CloudRequestError's alternatives, in its order.
constexpr std::array<const char *, std::variant_size_v<CloudRequestError>> kTypeNames{
    "MultimodalServiceError", "VoiceCommandProcessingError", "NetworkRequestError", "RequestCancelled",
    "AccelerationRateLimit",  "ManagedBFFError",             "JsonCodingError",     "FunASRRealtimeError",
};

} // namespace

QString ErrorClass::logText() const
{
    // The leading space lets the text be appended straight to a log line: a rate limit gives "
    // error=rate_limited http=429".
    QString text = QStringLiteral(" error=") + code;
    if (status)
        text += QStringLiteral(" http=") + QString::number(*status);
    return text;
}

bool isFallbackEligible(const CloudRequestError &error)
{
    // An exclusion list: a network code that is missing from it counts as worth retrying,
    // including codes added later.
    if (const auto *network = std::get_if<NetworkRequestError>(&error))
        return std::find(kFinalNetworkCodes.begin(), kFinalNetworkCodes.end(), network->code) == kFinalNetworkCodes.end();
    if (std::holds_alternative<AccelerationRateLimit>(error))
        return true;
    if (const auto *service = std::get_if<MultimodalServiceError>(&error))
        return service->isWholeRecordingRetryWorthwhile();
    // RequestCancelled and the remaining alternatives end here, so a new alternative is not
    // retried until it gets its own branch.
    return false;
}

ErrorClass errorClass(const CloudRequestError &error)
{
    if (std::holds_alternative<RequestCancelled>(error))
        return {QStringLiteral("cancelled"), std::nullopt};
    if (std::holds_alternative<AccelerationRateLimit>(error))
        return {QStringLiteral("rate_limited"), 429};
    if (const auto *network = std::get_if<NetworkRequestError>(&error))
        return {QStringLiteral("url_") + QString::number(network->codeValue()), std::nullopt};
    if (const auto *service = std::get_if<MultimodalServiceError>(&error)) {
        const MultimodalServiceError::FallbackCode code = service->fallbackCode();
        return {code.code, code.statusCode};
    }
    return {typeName(error), std::nullopt};
}

bool isNoSpeech(const CloudRequestError &error)
{
    const auto *service = std::get_if<MultimodalServiceError>(&error);
    return service && service->kind == MultimodalServiceError::Kind::noSpeechRecognized;
}

QString typeName(const CloudRequestError &error)
{
    // The index is the position in the variant, so reordering CloudRequestError's alternatives
    // without the names mislabels errors and still compiles.
    return QString::fromLatin1(kTypeNames[error.index()]);
}

} // namespace talvenor::accelerationFallback
