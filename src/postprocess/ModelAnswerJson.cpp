/*
 * Gets a JSON object out of free model text without throwing: the text is cut to its outer braces
 * and parsed, and members are then read with type checks.
 */
#include "postprocess/ModelAnswerJson.h"

namespace talvenor::modelAnswerJson {

QString objectSpan(const QString &answer)
{
    const qsizetype open = answer.indexOf(QLatin1Char('{'));
    const qsizetype close = answer.lastIndexOf(QLatin1Char('}'));
    // "} {" has no usable span, so it stays whole for decodeObject() to reject.
    if (open < 0 || close < open)
        return answer;
    return answer.mid(open, close - open + 1);
}

std::optional<nlohmann::json> decodeObject(const QString &answer)
{
    const QByteArray utf8 = objectSpan(answer).toUtf8();
    nlohmann::json decoded =
        nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, /*allow_exceptions=*/false);
    // A failed parse gives a discarded value, which is no object either.
    if (!decoded.is_object())
        return std::nullopt;
    return decoded;
}

std::optional<QString> optionalString(const nlohmann::json &object, const char *key, bool &isValid)
{
    const auto member = object.find(key);
    if (member == object.end() || member->is_null())
        return std::nullopt;
    if (!member->is_string()) {
        // Never set back to true, so one flag can gather the outcome of several members.
        isValid = false;
        return std::nullopt;
    }
    return QString::fromStdString(member->get<std::string>());
}

} // namespace talvenor::modelAnswerJson
