/*
 * Turns a CloudRequestError into the texts and the setup decision that callers need from it.
 * description and debugDescription visit the variant with one handler for each alternative and
 * redact the finished text, so an alternative added to the variant does not compile until both
 * handle it. userReason and needsProviderSetup instead test for the alternatives they know and end
 * in a fallback, description or false, so a new one takes that fallback without a compile error.
 * The functions share no state and can be called in any order.
 */
#include "transports/CloudRequestError.h"

#include "core/LanguageManager.h"
#include "net/SecretRedaction.h"

namespace talvenor::cloudRequestError {

namespace {

// Joins several lambdas into one callable whose overloads std::visit picks by the alternative's
// type. The using line is needed because call operators inherited from several bases are otherwise
// ambiguous.
template<typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template<typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

QString description(const CloudRequestError &error)
{
    // Texts that came from a server or the network library are redacted where they are made,
    // with the request's keys; this catches whatever else looks secret (addresses with keys,
    // bearer tokens) in every error's text.
    return secretRedaction::redact(std::visit(
        Overloaded{
            [](const MultimodalServiceError &serviceError) { return serviceError.errorDescription(); },
            [](const VoiceCommandProcessingError &processingError) {
                return voiceCommandProcessing::errorDescription(processingError);
            },
            [](const NetworkRequestError &networkError) {
                // The network library words a time-out of ours as a cancellation, and only in
                // English.
                if (networkError.code == NetworkErrorCode::timedOut)
                    return localizedString(QStringLiteral("error.request_timed_out"));
                return networkError.description;
            },
            [](const RequestCancelled &) { return QStringLiteral("cancelled"); },
            [](const AccelerationRateLimit &rateLimit) { return rateLimit.errorDescription(); },
            [](const ManagedBFFError &managedError) { return managedError.errorDescription(); },
            [](const JsonCodingError &parseError) { return parseError.detail; },
            [](const FunASRRealtimeError &realtimeError) { return realtimeError.errorDescription(); },
        },
        error));
}

// Tries the alternatives one after another. A branch that matches always returns, so each error
// gets exactly one reason and only the unmatched ones reach the last line.
QString userReason(const CloudRequestError &error)
{
    if (const auto *serviceError = std::get_if<MultimodalServiceError>(&error)) {
        if (serviceError->kind == MultimodalServiceError::Kind::invalidResponse)
            return localizedString(QStringLiteral("error.reason.unreadable_answer"));
        if (serviceError->kind != MultimodalServiceError::Kind::httpError)
            return serviceError->errorDescription();
        const int status = serviceError->statusCode;
        if (status == 401 || status == 403)
            return localizedString(QStringLiteral("error.reason.key_refused"));
        // 504 has to be tested before the split at 500 below, or a gateway time-out would read as
        // a failed service; the same holds for 599.
        if (status == 408 || status == 504)
            return localizedString(QStringLiteral("error.request_timed_out"));
        if (status == 429)
            return localizedString(QStringLiteral("error.reason.busy"));
        // The user's own provider stands for a request that failed twice with 599: a service
        // that never answered, or one that could not be reached.
        if (status == 599)
            return localizedString(serviceError->networkCause == NetworkErrorCode::timedOut
                                       ? QStringLiteral("error.request_timed_out")
                                       : QStringLiteral("error.reason.no_connection"));
        // Statuses not named above are split at 500: 503 gives service_failed_fmt and 404 gives
        // request_refused_fmt, each with the number put in its place.
        const QString key = status >= 500 ? QStringLiteral("error.reason.service_failed_fmt")
                                          : QStringLiteral("error.reason.request_refused_fmt");
        return localizedString(key).arg(status);
    }
    if (const auto *networkError = std::get_if<NetworkRequestError>(&error)) {
        switch (networkError->code) {
        case NetworkErrorCode::timedOut:
            return localizedString(QStringLiteral("error.request_timed_out"));
        case NetworkErrorCode::secureConnectionFailed:
        case NetworkErrorCode::serverCertificateUntrusted:
            return localizedString(QStringLiteral("error.reason.secure_connection"));
        case NetworkErrorCode::badURL:
        case NetworkErrorCode::unsupportedURL:
            return localizedString(QStringLiteral("error.invalid_url"));
        case NetworkErrorCode::badServerResponse:
            return localizedString(QStringLiteral("error.reason.unreadable_answer"));
        // Codes not listed above all read as no connection, so a new NetworkErrorCode that means
        // something else needs its own case.
        default:
            return localizedString(QStringLiteral("error.reason.no_connection"));
        }
    }
    if (std::holds_alternative<JsonCodingError>(error))
        return localizedString(QStringLiteral("error.reason.unreadable_answer"));
    if (std::holds_alternative<AccelerationRateLimit>(error))
        return localizedString(QStringLiteral("error.reason.busy"));
    // The realtime service's failures carry what its server said.
    if (const auto *realtimeError = std::get_if<FunASRRealtimeError>(&error)) {
        if (realtimeError->kind == FunASRRealtimeError::Kind::timedOut)
            return localizedString(QStringLiteral("error.request_timed_out"));
        return localizedString(QStringLiteral("error.reason.service_failed"));
    }
    // VoiceCommandProcessingError, RequestCancelled and ManagedBFFError have no branch above and
    // keep the redacted text of description.
    return description(error);
}

bool needsProviderSetup(const CloudRequestError &error)
{
    if (const auto *serviceError = std::get_if<MultimodalServiceError>(&error)) {
        using Kind = MultimodalServiceError::Kind;
        // 401 and 403 are the statuses userReason words as a refused key. Others, such as 429 or
        // 503, give false, because a later try may succeed with the same setup.
        if (serviceError->kind == Kind::httpError)
            return serviceError->statusCode == 401 || serviceError->statusCode == 403;
        return serviceError->kind == Kind::serviceDisabled || serviceError->kind == Kind::invalidURL;
    }
    if (const auto *managedError = std::get_if<ManagedBFFError>(&error))
        return managedError->kind == ManagedBFFError::Kind::missingConfiguration;
    // Network failures, rate limits and realtime errors, among others, end here as false.
    return false;
}

QString debugDescription(const CloudRequestError &error)
{
    // The finished line is redacted as a whole, so server text put in by any handler passes
    // through it too.
    return secretRedaction::redact(std::visit(
        Overloaded{
            [](const MultimodalServiceError &serviceError) {
                // The status goes in first and the message last: arg() replaces the
                // lowest-numbered placeholder left, so a "%2" inside a server's message would
                // otherwise be taken for one. For 401 and "denied" this gives
                // httpError(statusCode: 401, message: denied).
                if (serviceError.kind == MultimodalServiceError::Kind::httpError)
                    return QStringLiteral("httpError(statusCode: %1, message: %2)")
                        .arg(serviceError.statusCode)
                        .arg(serviceError.message);
                return QStringLiteral("MultimodalServiceError.%1").arg(serviceError.fallbackCode().code);
            },
            [](const VoiceCommandProcessingError &processingError) {
                // Any value but managedQualityUnavailable prints as reasoningUnavailable, so a
                // further value of this error needs its own branch to be told apart.
                return processingError == VoiceCommandProcessingError::managedQualityUnavailable
                           ? QStringLiteral("VoiceCommandProcessingError.managedQualityUnavailable")
                           : QStringLiteral("VoiceCommandProcessingError.reasoningUnavailable");
            },
            [](const NetworkRequestError &networkError) {
                return QStringLiteral("NetworkRequestError(code: %1, %2)")
                    .arg(networkError.codeValue())
                    .arg(networkError.description);
            },
            [](const RequestCancelled &) { return QStringLiteral("CancellationError()"); },
            [](const AccelerationRateLimit &rateLimit) {
                return rateLimit.retryAfterSeconds
                           ? QStringLiteral("AccelerationRateLimit(retryAfter: %1)").arg(*rateLimit.retryAfterSeconds)
                           : QStringLiteral("AccelerationRateLimit(retryAfter: nil)");
            },
            [](const ManagedBFFError &managedError) {
                return QStringLiteral("ManagedBFFError(%1)").arg(managedError.errorDescription());
            },
            [](const JsonCodingError &parseError) {
                return QStringLiteral("JsonCodingError(%1)").arg(parseError.detail);
            },
            [](const FunASRRealtimeError &realtimeError) {
                // Only taskFailed adds its detail; the other kinds are told apart by caseName()
                // alone.
                return realtimeError.kind == FunASRRealtimeError::Kind::taskFailed
                           ? QStringLiteral("FunASRRealtimeError.taskFailed(%1)").arg(realtimeError.detail)
                           : QStringLiteral("FunASRRealtimeError.%1").arg(realtimeError.caseName());
            },
        },
        error));
}

CloudRequestError invalidRealtimeEvent()
{
    // The kind is not timedOut, so userReason words it as error.reason.service_failed, and
    // needsProviderSetup answers false.
    return FunASRRealtimeError::of(FunASRRealtimeError::Kind::invalidEvent);
}

} // namespace talvenor::cloudRequestError
