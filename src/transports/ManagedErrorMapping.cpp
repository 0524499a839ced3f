/*
 * Turns the body of a refused managed request into a typed error. The status supplies a default
 * code and a localized text a default message, and string members of the JSON body replace them.
 * The code is then looked up in a fixed table, and one not found there becomes an HTTP error with
 * the shortened message.
 */
#include "transports/ManagedErrorMapping.h"

#include "core/LanguageManager.h"
#include "net/SecretRedaction.h"

#include <QTextBoundaryFinder>

#include <nlohmann/json.hpp>

#include <array>

namespace talvenor::managedErrorMapping {

namespace {

using Kind = MultimodalServiceError::Kind;

// Compared exactly and in this order; the first match wins.
const std::array<std::pair<const char *, ManagedRequestError>, 4> &codeTable()
{
    static const std::array<std::pair<const char *, ManagedRequestError>, 4> table{{
        {"QUOTA_EXHAUSTED", MultimodalServiceError::of(Kind::managedQuotaExhausted)},
        {"TEXT_QUOTA_EXHAUSTED", MultimodalServiceError::of(Kind::managedQuotaExhausted)},
        {"PILOT_BUDGET_EXHAUSTED", MultimodalServiceError::of(Kind::managedCapacityPaused)},
        {"REASONING_MODEL_UNAVAILABLE", VoiceCommandProcessingError::reasoningUnavailable},
    }};
    return table;
}

} // namespace

QString cutToCharacters(const QString &text, int limit)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (boundaries.toNextBoundary() != -1) {
        // With a limit of 2, "abc" has its second boundary at position 2 and gives "ab". A text
        // with fewer characters runs out of boundaries and is returned whole.
        if (++count == limit)
            return text.left(boundaries.position());
    }
    return text;
}

ManagedRequestError mapManagedError(int statusCode, const QByteArray &body, const QStringList &secrets)
{
    // A default such as "HTTP_500" matches no table entry, so a body without a code ends as the
    // plain HTTP error.
    QString code = QStringLiteral("HTTP_%1").arg(statusCode);
    QString message = localizedString(QStringLiteral("managed.error.request_failed"));

    // With exceptions off, malformed input gives a discarded value, for which is_object() is
    // false.
    const nlohmann::json parsed = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr,
                                                        /*allow_exceptions=*/false);
    if (parsed.is_object()) {
        if (const auto member = parsed.find("error"); member != parsed.end() && member->is_string())
            code = QString::fromStdString(member->get<std::string>());
        if (const auto member = parsed.find("message"); member != parsed.end() && member->is_string())
            message = secretRedaction::redact(QString::fromStdString(member->get<std::string>()), secrets);
    }

    for (const auto &[knownCode, error] : codeTable()) {
        // A known code returns the table's error alone; the server's message is not carried along.
        if (code == QLatin1String(knownCode))
            return error;
    }
    return MultimodalServiceError::httpError(statusCode, cutToCharacters(message, kMessageCharacterLimit));
}

} // namespace talvenor::managedErrorMapping
