/*
 * Turns an HTTP status and body into a managed error, or none on success. The fallback code and
 * message are set first, and each is then replaced on its own by the body's text.
 */
#include "providers/ManagedBackendErrorBody.h"

#include "core/LanguageManager.h"
#include "net/SecretRedaction.h"

#include <nlohmann/json.hpp>

namespace talvenor::managedBackendErrorBody {

std::optional<ManagedBFFError> parse(std::optional<int> httpStatus, const QByteArray &body,
                                     const QStringList &secrets)
{
    if (!httpStatus)
        return ManagedBFFError::of(ManagedBFFError::Kind::invalidResponse);
    if (*httpStatus >= 200 && *httpStatus <= 299)
        return std::nullopt;

    QString code = QStringLiteral("HTTP_%1").arg(*httpStatus);
    QString message = localizedString(QStringLiteral("managed.error.request_failed"));
    // Exceptions are off, so a body that is not JSON leaves both fallbacks: status 502 gives
    // "HTTP_502". With {"error":"busy"} the code becomes "busy" and the message stays the
    // localised one.
    const nlohmann::json parsed =
        nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
        if (const auto member = parsed.find("error"); member != parsed.end() && member->is_string())
            code = QString::fromStdString(member->get<std::string>());
        if (const auto member = parsed.find("message"); member != parsed.end() && member->is_string())
            message = secretRedaction::redact(QString::fromStdString(member->get<std::string>()), secrets);
    }
    return ManagedBFFError::server(std::move(code), std::move(message));
}

} // namespace talvenor::managedBackendErrorBody
