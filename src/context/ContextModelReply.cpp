/*
 * Finds a JSON object inside free text and decodes it as a snapshot or a profile. Both decoders go
 * through decodeReply, which extracts the object, encodes it as UTF-8 and passes the bytes to the
 * type's own fromJson. A step that fails ends the chain with no value.
 */
#include "context/ContextModelReply.h"

#include <QRegularExpression>
#include <QStringEncoder>

namespace talvenor::contextModelReply {

namespace {

// A text with a lone surrogate has no exact UTF-8 form; it is not read rather than read altered.
std::optional<QByteArray> exactUtf8(const QString &text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

template<typename Value>
std::optional<Value> decodeReply(const QString &reply)
{
    const std::optional<QString> object = extractJSONObject(reply);
    if (!object)
        return std::nullopt;
    const std::optional<QByteArray> bytes = exactUtf8(*object);
    if (!bytes)
        return std::nullopt;
    return Value::fromJson(*bytes);
}

} // namespace

std::optional<QString> extractJSONObject(const QString &reply)
{
    // From the text Sure: {"a":{"b":1}} done it takes {"a":{"b":1}}. The negated classes also
    // match line breaks, so an object spread over several lines is found. Being static, the
    // pattern is built once.
    static const QRegularExpression objectPattern(QStringLiteral(R"(\{[^{}]*(?:\{[^{}]*\}[^{}]*)*\})"));
    const QRegularExpressionMatch match = objectPattern.match(reply);
    if (match.hasMatch())
        return match.captured(0);
    const QString trimmed = reply.trimmed();
    if (trimmed.startsWith(QLatin1Char('{')) && trimmed.endsWith(QLatin1Char('}')))
        return trimmed;
    return std::nullopt;
}

std::optional<ContextSnapshotData> decodeSnapshot(const QString &reply)
{
    return decodeReply<ContextSnapshotData>(reply);
}

std::optional<UserProfileData> decodeProfile(const QString &reply)
{
    return decodeReply<UserProfileData>(reply);
}

} // namespace talvenor::contextModelReply
