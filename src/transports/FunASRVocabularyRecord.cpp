/*
 * Converts a vocabulary record to and from a JSON object, with times stored as seconds from a
 * fixed reference date. Decoding checks the fields before it builds the record, so damaged or
 * incomplete data gives nothing instead of a half-filled record.
 */
#include "transports/FunASRVocabularyRecord.h"

#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cmath>

namespace talvenor {

namespace {

using nlohmann::json;

const QDateTime &referenceDate()
{
    // Midnight UTC, so stored numbers do not depend on the local time zone. Changing it would
    // shift the times in existing records.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference;
}

} // namespace

double FunASRVocabularyRecord::referenceSeconds(const QDateTime &time)
{
    return double(referenceDate().msecsTo(time)) / 1000.0;
}

QDateTime FunASRVocabularyRecord::fromReferenceSeconds(double seconds)
{
    // Rounding restores the millisecond that the division made inexact: 1,005 ms is stored as
    // 1.005, which times 1000 falls just below 1005 and would be cut to 1004.
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

std::optional<QByteArray> FunASRVocabularyRecord::encode() const
{
    json object = {
        {"id", id.toStdString()},
        {"wordsHash", wordsHash.toStdString()},
        {"updatedAt", referenceSeconds(updatedAt)},
        {"pendingConfirmation", pendingConfirmation},
    };
    // Left out when unset; decode() reads a missing or null value as unset.
    if (readyAt)
        object["readyAt"] = referenceSeconds(*readyAt);
    try {
        return QByteArray::fromStdString(object.dump());
    } catch (const json::exception &) {
        return std::nullopt;
    }
}

std::optional<FunASRVocabularyRecord> FunASRVocabularyRecord::decode(const QByteArray &data)
{
    // With exceptions turned off, malformed text yields a discarded value, tested next.
    const json object = json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    const auto id = object.find("id");
    const auto hash = object.find("wordsHash");
    const auto updatedAt = object.find("updatedAt");
    const auto readyAt = object.find("readyAt");
    const auto pending = object.find("pendingConfirmation");
    // Types are checked first because get() throws on a mismatch. Whole numbers pass as times too.
    if (id == object.end() || !id->is_string() || hash == object.end() || !hash->is_string() ||
        updatedAt == object.end() || !updatedAt->is_number() || pending == object.end() || !pending->is_boolean())
        return std::nullopt;
    FunASRVocabularyRecord record;
    record.id = QString::fromStdString(id->get<std::string>());
    record.wordsHash = QString::fromStdString(hash->get<std::string>());
    record.updatedAt = fromReferenceSeconds(updatedAt->get<double>());
    if (readyAt != object.end() && !readyAt->is_null()) {
        if (!readyAt->is_number())
            return std::nullopt;
        record.readyAt = fromReferenceSeconds(readyAt->get<double>());
    }
    record.pendingConfirmation = pending->get<bool>();
    return record;
}

} // namespace talvenor
