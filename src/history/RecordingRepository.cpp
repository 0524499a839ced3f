/*
 * Maps history rows and their later recognitions to SQL and back. Each method passes one operation
 * to the container in read or write mode, and inside it the shared helpers prepare, bind and step
 * the statements. Reads and deletions collect into a list declared outside the operation and hand
 * it back only when no failure came out. The column order is the contract between the SQL text,
 * the reading functions and the binding functions, so a change to one must be made in all of them.
 * Deletions report audio paths but leave the files themselves alone.
 */
#include "history/RecordingRepository.h"

#include "history/StoreQueries.h"
#include "history/StoreValues.h"
#include "platform/PersistenceContainer.h"

#include <QHash>

#include <limits>

namespace talvenor {

namespace {

using storeQueries::collect;
using storeQueries::run;
using storeValues::bindTime;
using storeValues::idText;
using storeValues::timeAt;
using storeValues::uuidAt;

// The texts and what made them (columns 2 to 11) come together, in the order that
// bindTexts() binds them for both an insert and an update.
#define RECORDING_COLUMNS                                                                                             \
    "id, title, originalText, enhancedText, userEditedText, sttModelName, llmModelName, contextLevelUsed, "           \
    "systemPromptUsed, processingMode, isRecoveredByRerecognition, createdAt, durationSeconds, audioFilePath, "      \
    "sourceApp"

// The rowid breaks ties between equal times, so a limit cuts at a definite row. The matching
// results query repeats this ordering exactly; if the two differed, some fetched rows could lack
// their recognitions.
constexpr const char *kFetchNewest = "SELECT " RECORDING_COLUMNS
                                     " FROM Recording ORDER BY createdAt DESC, rowid DESC LIMIT ?1";
constexpr const char *kFetchOldest = "SELECT " RECORDING_COLUMNS
                                     " FROM Recording ORDER BY createdAt ASC, rowid ASC LIMIT ?1";
// A row whose createdAt is NULL fails the comparison and is left out, although the two limited
// fetches above do return it.
constexpr const char *kFetchSince = "SELECT " RECORDING_COLUMNS
                                    " FROM Recording WHERE createdAt >= ?1 ORDER BY createdAt ASC, rowid ASC";
// An edit stored as empty text is not NULL, so such a row is included.
constexpr const char *kFetchEditedSince = "SELECT " RECORDING_COLUMNS
                                          " FROM Recording WHERE createdAt >= ?1 AND userEditedText IS NOT NULL "
                                          "ORDER BY createdAt ASC, rowid ASC";
// The owner's id comes last, at index 6, where resultAt() picks it up.
#define RESULT_COLUMNS "id, createdAt, text, modelName, providerName, contextLevel, recording"
// The later recognitions of exactly the rows the matching fetch above returns.
constexpr const char *kFetchNewestResults =
    "SELECT " RESULT_COLUMNS " FROM TranscriptionResult "
    "WHERE recording IN (SELECT id FROM Recording ORDER BY createdAt DESC, rowid DESC LIMIT ?1)";
constexpr const char *kFetchOldestResults =
    "SELECT " RESULT_COLUMNS " FROM TranscriptionResult "
    "WHERE recording IN (SELECT id FROM Recording ORDER BY createdAt ASC, rowid ASC LIMIT ?1)";
constexpr const char *kInsert = "INSERT INTO Recording (" RECORDING_COLUMNS
                                ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";
// The parameter numbers match the first eleven of the insert, which lets bindTexts() serve both
// statements.
constexpr const char *kUpdateTexts =
    "UPDATE Recording SET title = ?2, originalText = ?3, enhancedText = ?4, userEditedText = ?5, sttModelName = ?6, "
    "llmModelName = ?7, contextLevelUsed = ?8, systemPromptUsed = ?9, processingMode = ?10, "
    "isRecoveredByRerecognition = ?11 WHERE id = ?1";
// Deleting by owner keeps the removal of recognitions independent of whether the store enforces
// the schema's cascade.
constexpr const char *kRemoveResultsOf = "DELETE FROM TranscriptionResult WHERE recording = ?1";
// RETURNING hands back the audio path from the deletion itself, so no separate query is needed
// before the row is gone.
constexpr const char *kRemove = "DELETE FROM Recording WHERE id = ?1 RETURNING audioFilePath";
// The limit is the surplus over ?1, capped by ?2. With 100 rows, keeping 10 and at most 25, it is
// min(90, 25) = 25. With 7 rows and keeping 10, the surplus of -3 becomes 0; left negative, SQLite
// would read it as no limit and select every row. Rows without a time sort first and so go first.
constexpr const char *kOldestBeyond = "SELECT id FROM Recording ORDER BY createdAt ASC, rowid ASC "
                                      "LIMIT min(max((SELECT count(*) FROM Recording) - ?1, 0), ?2)";
constexpr const char *kAudioPaths = "SELECT id, audioFilePath FROM Recording";
constexpr const char *kInsertResult = "INSERT INTO TranscriptionResult "
                                      "(id, createdAt, text, modelName, providerName, contextLevel, recording) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char *kRemoveResult = "DELETE FROM TranscriptionResult WHERE id = ?1";
constexpr const char *kExists = "SELECT 1 FROM Recording WHERE id = ?1";

#undef RECORDING_COLUMNS
#undef RESULT_COLUMNS

// Column indexes start at 0 and follow RECORDING_COLUMNS. The later recognitions stay empty here;
// fetch() attaches them from its second query.
Recording recordingAt(const StoreStatement &row)
{
    Recording recording;
    recording.id = uuidAt(row, 0);
    recording.title = row.optionalText(1);
    recording.originalText = row.optionalText(2);
    recording.enhancedText = row.optionalText(3);
    recording.userEditedText = row.optionalText(4);
    recording.sttModelName = row.optionalText(5);
    recording.llmModelName = row.optionalText(6);
    recording.contextLevelUsed = int(row.integer(7));
    recording.systemPromptUsed = row.optionalText(8);
    recording.processingMode = row.optionalText(9);
    recording.isRecoveredByRerecognition = row.integer(10) != 0;
    recording.createdAt = timeAt(row, 11);
    recording.durationSeconds = row.real(12);
    recording.audioFilePath = row.optionalText(13);
    recording.sourceApp = row.optionalText(14);
    return recording;
}

// Parameters 1 (the id) to 11 of both the insert and the update.
void bindTexts(StoreStatement &statement, const Recording &recording)
{
    // Parameters count from 1 and columns from 0, so the title is parameter 2 here but column 1 in
    // recordingAt().
    statement.bind(1, idText(recording.id));
    statement.bind(2, recording.title);
    statement.bind(3, recording.originalText);
    statement.bind(4, recording.enhancedText);
    statement.bind(5, recording.userEditedText);
    statement.bind(6, recording.sttModelName);
    statement.bind(7, recording.llmModelName);
    statement.bind(8, qint64(recording.contextLevelUsed));
    statement.bind(9, recording.systemPromptUsed);
    statement.bind(10, recording.processingMode);
    statement.bind(11, qint64(recording.isRecoveredByRerecognition ? 1 : 0));
}

// A later recognition with the id of the row it belongs to.
std::pair<QUuid, TranscriptionResult> resultAt(const StoreStatement &row)
{
    return {uuidAt(row, 6), TranscriptionResult{uuidAt(row, 0), timeAt(row, 1), row.optionalText(2),
                                                row.optionalText(3), row.optionalText(4), int(row.integer(5))}};
}

// Deletes the rows, each after its later recognitions, noting in `removed` (emptied first) what
// each removed.
std::optional<StoreError> removeRows(StoreSession &session, const QList<QUuid> &ids,
                                     QList<RecordingRepository::Removed> &removed)
{
    // An operation that runs again must not report deletions from its first run.
    removed.clear();
    StoreError error;
    auto results = session.prepare(kRemoveResultsOf, &error);
    // Skipped when the first preparation failed, so that `error` still holds the first failure.
    auto row = results ? session.prepare(kRemove, &error) : std::nullopt;
    if (!row)
        return error;
    // Both statements are prepared once and reset for each id, which must happen before they are
    // bound and stepped again.
    for (const QUuid &id : ids) {
        results->reset();
        results->bind(1, idText(id));
        if (auto failure = results->run())
            return failure;
        row->reset();
        row->bind(1, idText(id));
        switch (row->step()) {
        case StoreStatement::Step::row:
            // Only rows really deleted are noted, so the list can be shorter than `ids`; an id
            // given twice is reported once.
            removed.append({id, row->optionalText(0)});
            if (auto failure = row->run())
                return failure;
            break;
        case StoreStatement::Step::done:
            break; // already gone
        case StoreStatement::Step::failed:
            return row->error();
        }
    }
    return std::nullopt;
}

} // namespace

RecordingRepository::RecordingRepository(PersistenceContainer &container)
    : m_container(container)
{
}

// Loads rows and recognitions with two queries, then joins them in memory by the owner's id,
// rather than querying once per row.
std::variant<QList<Recording>, StoreError> RecordingRepository::fetch(Order order, std::optional<int> limit)
{
    const bool newest = order == Order::newestFirst;
    // SQLite takes a negative LIMIT as no limit, so -1 stands for an absent one. The same binding
    // serves both queries, which keeps their row selections equal.
    const auto bindLimit = [&](StoreStatement &statement) { statement.bind(1, qint64(limit.value_or(-1))); };
    QList<Recording> rows;
    QList<std::pair<QUuid, TranscriptionResult>> results;
    const auto failure = m_container.perform(PersistenceContainer::Mode::read, [&](StoreSession &session) {
        // Both queries belong to one read operation, so they select from the same state of the
        // store.
        if (auto failure = collect(session, newest ? kFetchNewest : kFetchOldest, bindLimit, recordingAt, rows))
            return failure;
        return collect(session, newest ? kFetchNewestResults : kFetchOldestResults, bindLimit, resultAt, results);
    });
    if (failure)
        return *failure;

    // Holds positions in `rows`, which stay right because the list no longer grows or changes
    // order after this point.
    QHash<QUuid, qsizetype> index;
    for (qsizetype i = 0; i < rows.size(); ++i)
        index.insert(rows[i].id, i);
    // The results query has no ORDER BY, so each row's recognitions arrive in no promised order;
    // sortedTranscriptionResults() puts them in time order.
    for (auto &[owner, result] : results) {
        if (const auto row = index.constFind(owner); row != index.constEnd())
            rows[*row].transcriptionResults.append(std::move(result));
    }
    return rows;
}

std::variant<QList<Recording>, StoreError> RecordingRepository::fetchSince(const QDateTime &start, Rows which)
{
    QList<Recording> rows;
    const auto failure = m_container.perform(PersistenceContainer::Mode::read, [&](StoreSession &session) {
        // The start is inclusive in both queries. The later recognitions are not loaded, so an
        // empty list in these rows does not mean that none are stored.
        return collect(session, which == Rows::all ? kFetchSince : kFetchEditedSince,
                       [&](StoreStatement &s) { bindTime(s, 1, start); }, recordingAt, rows);
    });
    if (failure)
        return *failure;
    return rows;
}

std::optional<StoreError> RecordingRepository::insert(const Recording &recording)
{
    return m_container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        // Writes the row alone: recognitions held in `recording` are not stored with it. The id is
        // the primary key, so inserting one that exists fails instead of replacing the row.
        return run(session, kInsert, [&](StoreStatement &statement) {
            bindTexts(statement, recording);
            bindTime(statement, 12, recording.createdAt);
            statement.bind(13, recording.durationSeconds);
            statement.bind(14, recording.audioFilePath);
            statement.bind(15, recording.sourceApp);
        });
    });
}

std::optional<StoreError> RecordingRepository::updateTexts(const Recording &recording)
{
    return m_container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        // The final `true` turns an update that matched no row into an error.
        return run(session, kUpdateTexts, [&](StoreStatement &statement) { bindTexts(statement, recording); }, true);
    });
}

std::variant<QList<RecordingRepository::Removed>, StoreError> RecordingRepository::remove(const QList<QUuid> &ids)
{
    QList<Removed> removed;
    const auto failure = m_container.perform(PersistenceContainer::Mode::write,
                                             [&](StoreSession &session) { return removeRows(session, ids, removed); });
    if (failure)
        return *failure;
    return removed;
}

// Selects the surplus ids and deletes them within one write operation, so the count still holds
// when the rows go. A caller pruning in steps can repeat the call until the returned list is
// empty.
std::variant<QList<RecordingRepository::Removed>, StoreError> RecordingRepository::removeAllButNewest(
    int keep, std::optional<int> atMost)
{
    QList<Removed> removed;
    const auto failure = m_container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        QList<QUuid> ids;
        const auto bindKeep = [&](StoreStatement &statement) {
            // A negative `keep` counts as 0, which makes all rows surplus.
            statement.bind(1, qint64(std::max(keep, 0)));
            // A negative `atMost` also becomes 0 and deletes nothing; without one, the largest
            // integer leaves the surplus uncapped.
            statement.bind(2, atMost ? qint64(std::max(*atMost, 0)) : std::numeric_limits<qint64>::max());
        };
        const auto idAt = [](const StoreStatement &row) { return uuidAt(row, 0); };
        if (auto failure = collect(session, kOldestBeyond, bindKeep, idAt, ids))
            return failure;
        return removeRows(session, ids, removed);
    });
    if (failure)
        return *failure;
    return removed;
}

std::variant<QList<RecordingAudioReference>, StoreError> RecordingRepository::fetchAudioPaths()
{
    QList<RecordingAudioReference> rows;
    const auto failure = m_container.perform(PersistenceContainer::Mode::read, [&](StoreSession &session) {
        const auto read = [](const StoreStatement &row) {
            return RecordingAudioReference{uuidAt(row, 0), row.optionalText(1)};
        };
        // A row without audio is listed too, with an empty optional as its path.
        return collect(session, kAudioPaths, storeQueries::bindNothing, read, rows);
    });
    if (failure)
        return *failure;
    return rows;
}

std::optional<StoreError> RecordingRepository::insertTranscriptionResult(const QUuid &recordingId,
                                                                         const TranscriptionResult &result)
{
    return m_container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        // Adds only the recognition; the texts of the owning row stay as they are. Use
        // addTranscriptionResult() when both must change together.
        return run(session, kInsertResult, [&](StoreStatement &statement) {
            statement.bind(1, idText(result.id));
            bindTime(statement, 2, result.createdAt);
            statement.bind(3, result.text);
            statement.bind(4, result.modelName);
            statement.bind(5, result.providerName);
            statement.bind(6, qint64(result.contextLevel));
            statement.bind(7, idText(recordingId));
        });
    });
}

std::optional<StoreError> RecordingRepository::addTranscriptionResult(const Recording &recording,
                                                                      const TranscriptionResult &result)
{
    return m_container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        // The update goes first because it detects a missing row: its failure returns before the
        // insert is tried.
        if (auto failure =
                run(session, kUpdateTexts, [&](StoreStatement &statement) { bindTexts(statement, recording); }, true))
            return failure;
        return run(session, kInsertResult, [&](StoreStatement &statement) {
            statement.bind(1, idText(result.id));
            bindTime(statement, 2, result.createdAt);
            statement.bind(3, result.text);
            statement.bind(4, result.modelName);
            statement.bind(5, result.providerName);
            statement.bind(6, qint64(result.contextLevel));
            // The owner is the id just updated, so texts and recognition land on the same row.
            statement.bind(7, idText(recording.id));
        });
    });
}

std::variant<bool, StoreError> RecordingRepository::exists(const QUuid &id)
{
    QList<int> found;
    const auto failure = m_container.perform(PersistenceContainer::Mode::read, [&](StoreSession &session) {
        // The id is the primary key, so the list ends with one element or none; the 1 is only a
        // marker.
        return collect(
            session, kExists, [&](StoreStatement &statement) { statement.bind(1, idText(id)); },
            [](const StoreStatement &) { return 1; }, found);
    });
    if (failure)
        return *failure;
    return !found.isEmpty();
}

std::optional<StoreError> RecordingRepository::removeTranscriptionResult(const QUuid &resultId)
{
    return m_container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        // Without the mustChange flag, removing an id that is not stored succeeds, unlike an
        // update of a missing row.
        return run(session, kRemoveResult, [&](StoreStatement &statement) { statement.bind(1, idText(resultId)); });
    });
}

} // namespace talvenor
