/*
 * Reads answer bytes as JSON straight from the buffer when they are valid UTF-8, and from a
 * repaired copy otherwise.
 */
#include "transports/AnswerJson.h"

#include <QString>
#include <QUtf8StringView>

namespace talvenor::answerJson {

QByteArray withValidUtf8(QByteArrayView bytes)
{
    if (QUtf8StringView(bytes).isValidUtf8())
        return bytes.toByteArray();
    return QString::fromUtf8(bytes).toUtf8();
}

nlohmann::json parse(QByteArrayView bytes)
{
    // The false turns parse exceptions off, so bad JSON gives a discarded value.
    if (QUtf8StringView(bytes).isValidUtf8())
        return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    const QByteArray valid = withValidUtf8(bytes);
    return nlohmann::json::parse(valid.constBegin(), valid.constEnd(), nullptr, false);
}

} // namespace talvenor::answerJson
