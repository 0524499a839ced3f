#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace talvenor {

// What the program knows of the DashScope custom vocabulary of one API key. Stored as JSON whose
// times are seconds since 2001-01-01 00:00:00 UTC, with fractions.
struct FunASRVocabularyRecord {
    QString id;
    QString wordsHash; // of the terms of the last successful create or update
    QDateTime updatedAt; // when that create or update succeeded
    std::optional<QDateTime> readyAt; // when the service last confirmed it; kept through updates
    bool pendingConfirmation = false; // created or updated, not confirmed since

    friend bool operator==(const FunASRVocabularyRecord &, const FunASRVocabularyRecord &) = default;

    // Nothing when it cannot be written.
    std::optional<QByteArray> encode() const;
    // Nothing when the data is not such a record ("pendingConfirmation" is required).
    static std::optional<FunASRVocabularyRecord> decode(const QByteArray &data);

    static double referenceSeconds(const QDateTime &time);
    static QDateTime fromReferenceSeconds(double seconds);
};

} // namespace talvenor
