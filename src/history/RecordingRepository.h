#pragma once

#include "history/Recording.h"
#include "history/RecordingAudioReference.h"
#include "platform/StoreStatement.h"

#include <QList>

#include <optional>
#include <variant>

namespace talvenor {

class PersistenceContainer;

// The rows of Recording and TranscriptionResult in the persistent store. Each call is one
// transaction: it happens whole or, when it fails, not at all. Any thread.
class RecordingRepository {
public:
    enum class Order { newestFirst, oldestFirst };

    // What a deletion removed, so the caller can remove the audio file afterwards.
    using Removed = RecordingAudioReference;

    explicit RecordingRepository(PersistenceContainer &container);

    // Rows with their later recognitions, sorted by creation time (rows of equal time in the
    // order they were stored); at most `limit` rows when given.
    std::variant<QList<Recording>, StoreError> fetch(Order order, std::optional<int> limit = std::nullopt);
    // Rows created at or after `start`, oldest first, without their later recognitions; with
    // userEditedOnly, only rows the user edited.
    enum class Rows { all, userEditedOnly };
    std::variant<QList<Recording>, StoreError> fetchSince(const QDateTime &start, Rows rows);
    std::optional<StoreError> insert(const Recording &recording);
    // Rewrites the texts, model labels, context level, prompt, mode and recovery flag of the
    // row with the same id; the duration, source, time and audio stay. Fails when the row is gone.
    std::optional<StoreError> updateTexts(const Recording &recording);
    // Deletes the rows and their later recognitions.
    std::variant<QList<Removed>, StoreError> remove(const QList<QUuid> &ids);
    // Deletes the oldest rows beyond the newest `keep`, with their later recognitions; at most
    // `atMost` of them when given, so a long pruning can go in steps that each hold the store
    // briefly.
    std::variant<QList<Removed>, StoreError> removeAllButNewest(int keep, std::optional<int> atMost = std::nullopt);
    // The id and the stored audio path of every row, in no order.
    std::variant<QList<RecordingAudioReference>, StoreError> fetchAudioPaths();

    std::optional<StoreError> insertTranscriptionResult(const QUuid &recordingId, const TranscriptionResult &result);
    std::optional<StoreError> removeTranscriptionResult(const QUuid &resultId);
    // Rewrites the row's texts (as updateTexts) and adds a later recognition to it, together;
    // fails, changing nothing, when the row is gone.
    std::optional<StoreError> addTranscriptionResult(const Recording &recording, const TranscriptionResult &result);
    // Whether a row with the id is stored.
    std::variant<bool, StoreError> exists(const QUuid &id);

private:
    PersistenceContainer &m_container;
};

} // namespace talvenor
