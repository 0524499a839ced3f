/*
 * Decides from the configuration, the glossary, the stored record and the clock what the key's
 * vocabulary needs next, and does that one step. syncIfNeeded() is the single place of decision:
 * it settles the status, sets the timer, or starts upload() or confirm(). These write their
 * outcome to the preferences and the failure time, then call it again or set the timer, so a new
 * glossary moves from upload to confirmation to ready by itself. m_isRequestRunning keeps the two
 * requests from overlapping.
 */
#include "transports/FunASRVocabularyStore.h"

#include "core/DebugLogger.h"
#include "core/Graphemes.h"
#include "platform/PreferenceStore.h"
#include "providers/MultimodalConfig.h"
#include "transports/FunASRContextTerms.h"
#include "transports/GlossaryTermSource.h"
#include "transports/TransportsPreferenceKeys.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRegularExpression>

namespace talvenor {

namespace {

using namespace std::chrono;

// The error's type as the failure line names it (never its message, which may echo a reply).
QString typeName(const CloudRequestError &error)
{
    // index() picks the name, so the names must stand in the order of the variant's alternatives.
    // Keep both lists in step by hand: a missing name would still compile.
    static constexpr std::array<const char *, std::variant_size_v<CloudRequestError>> kNames{
        "MultimodalServiceError", "VoiceCommandProcessingError", "NetworkRequestError", "RequestCancelled",
        "AccelerationRateLimit",  "ManagedBFFError",             "JsonCodingError",     "FunASRRealtimeError"};
    return QString::fromLatin1(kNames.at(error.index()));
}

bool isAscii(const QString &text)
{
    for (const QChar character : text) {
        if (character.unicode() >= 128)
            return false;
    }
    return true;
}

// Wall time, because the record's times outlive the process. Negative when `time` lies ahead of
// `now`.
milliseconds sinceWall(const QDateTime &time, const QDateTime &now)
{
    return milliseconds(time.msecsTo(now));
}

} // namespace

FunASRVocabularyStore::FunASRVocabularyStore(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(dependencies)
    , m_delayedSync(dependencies.clock.createTimer())
{
    connect(m_delayedSync.get(), &ClockTimer::timedOut, this, &FunASRVocabularyStore::syncIfNeeded);
}

FunASRVocabularyStore::~FunASRVocabularyStore() = default;

QStringList FunASRVocabularyStore::vocabularyTerms(const QStringList &glossaryTerms)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QStringList taken;
    for (const QString &term : funASRContextTerms::normalizedTerms(glossaryTerms)) {
        // One character outside ASCII switches the measure from words to characters: "Visual
        // Studio Code" counts 3 of 7 words, "São Paulo" 9 of 15 characters.
        const bool fits = isAscii(term) ? term.split(whiteSpace, Qt::SkipEmptyParts).size() <= kMaximumAsciiWords
                                        : graphemes::count(term) <= kMaximumCharacters;
        if (!fits)
            continue;
        // Only terms that fit use up a place, so one overlong term among 501 still leaves room for
        // the last.
        taken.append(term);
        if (taken.size() == kMaximumTerms)
            break;
    }
    return taken;
}

QString FunASRVocabularyStore::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString FunASRVocabularyStore::wordsHash(const QStringList &terms)
{
    // Without a separator {"ab", "c"} and {"a", "bc"} would hash alike. The order counts too: the
    // same terms rearranged give another hash.
    return sha256Hex(terms.join(QChar(u'\0')).toUtf8());
}

QString FunASRVocabularyStore::recordKey(const QString &apiKey)
{
    return QString::fromLatin1(transportsPreferenceKeys::kFunASRVocabularyPrefix) + sha256Hex(apiKey.toUtf8());
}

std::optional<FunASRVocabularyRecord> FunASRVocabularyStore::loadRecord(const QString &apiKey) const
{
    const QVariant stored = m_dependencies.sharedPreferences.value(recordKey(apiKey));
    // A missing value and one of another type both count as no record, which leads the next sync
    // to create a vocabulary.
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return FunASRVocabularyRecord::decode(stored.toByteArray());
}

void FunASRVocabularyStore::saveRecord(const FunASRVocabularyRecord &record, const QString &apiKey)
{
    if (const std::optional<QByteArray> data = record.encode())
        m_dependencies.sharedPreferences.setValue(recordKey(apiKey), *data);
}

void FunASRVocabularyStore::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

std::optional<QString> FunASRVocabularyStore::vocabularyID(const MultimodalConfig &config) const
{
    if (!config.usesFunASRRealtime() || vocabularyTerms(m_dependencies.glossary.glossaryTermStrings()).isEmpty())
        return std::nullopt;
    const std::optional<FunASRVocabularyRecord> record = loadRecord(config.apiKeyForRequestRole());
    if (!record || !record->readyAt)
        return std::nullopt;
    return record->id;
}

// The order of the tests matters. The failure wait stands before both requests and so holds back
// either. A pending confirmation stands before the upload, so a glossary edited meanwhile is not
// sent until the previous upload is confirmed.
void FunASRVocabularyStore::syncIfNeeded()
{
    const MultimodalConfig config = m_dependencies.effectiveConfig();
    const QString key = config.apiKeyForRequestRole();
    if (!config.usesFunASRRealtime() || key.isEmpty()) {
        setStatus(Status::unavailable);
        return;
    }
    const QStringList terms = vocabularyTerms(m_dependencies.glossary.glossaryTermStrings());
    if (terms.isEmpty()) {
        setStatus(Status::empty);
        return;
    }
    const QString hash = wordsHash(terms);
    const std::optional<FunASRVocabularyRecord> record = loadRecord(key);
    // Undoing an edit ends here too, even during a failure wait, because the hash matches the
    // uploaded terms again.
    if (record && record->wordsHash == hash && !record->pendingConfirmation) {
        setStatus(Status::ready);
        return;
    }
    if (m_lastFailedAt) {
        // Monotonic time is not moved by changes to the system clock. A failure 12 s ago leaves 18
        // s to wait.
        const auto sinceFailure = duration_cast<milliseconds>(m_dependencies.clock.monotonicNow() - *m_lastFailedAt);
        if (sinceFailure < kFailureBackOff) {
            setStatus(Status::failed);
            scheduleDelayedSync(kFailureBackOff - sinceFailure);
            return;
        }
    }
    if (record && record->pendingConfirmation) {
        if (m_isRequestRunning)
            return;
        setStatus(Status::pending);
        // Set before the call: a QCoro task starts running at once and clears the flag when its
        // request ends, so setting it afterwards could leave it on for good.
        m_isRequestRunning = true;
        confirm(*record, key);
        return;
    }
    if (record) {
        // An update made 100 s ago leaves 200 s to wait. A first create has no record and skips
        // this.
        const milliseconds sinceUpdate = sinceWall(record->updatedAt, m_dependencies.clock.wallNow());
        if (sinceUpdate < kUpdateInterval) {
            setStatus(Status::pending);
            // A record stamped ahead of the clock waits one interval, not until that time.
            scheduleDelayedSync(std::min<milliseconds>(kUpdateInterval - sinceUpdate, kUpdateInterval));
            return;
        }
    }
    // Terms edited during an upload are picked up later: the upload saves the hash of what it
    // sent, which then differs from the glossary's.
    if (m_isRequestRunning)
        return;
    setStatus(Status::syncing);
    m_isRequestRunning = true;
    upload(record, key, terms, hash);
}

QCoro::Task<> FunASRVocabularyStore::upload(std::optional<FunASRVocabularyRecord> record, QString apiKey,
                                            QStringList terms, QString hash)
{
    QPointer<FunASRVocabularyStore> self(this);
    FunASRVocabularyService &service = m_dependencies.service;
    // Built before the co_await: g++ 12 mishandles a conditional temporary in its operand.
    std::optional<QString> existingId;
    if (record)
        existingId = record->id;
    auto result = co_await service.createOrUpdateVocabulary(terms, existingId, apiKey);
    if (!self)
        co_return;
    // Cleared before anything else, since the syncIfNeeded() calls below would start no request
    // while it is set.
    m_isRequestRunning = false;
    if (auto *error = std::get_if<CloudRequestError>(&result)) {
        m_dependencies.debugLog.log(QStringLiteral("[FunASR] Vocabulary sync failed: ") + typeName(*error));
        setStatus(Status::failed);
        // Must be set before the sync, which reads it to plan the retry; without it the same
        // upload would go out again at once.
        m_lastFailedAt = m_dependencies.clock.monotonicNow();
        syncIfNeeded();
        co_return;
    }
    // An updated vocabulary keeps its readyAt, so vocabularyID() goes on giving its id; a new one
    // has none until confirm() sets it.
    saveRecord({std::get<QString>(result), hash, m_dependencies.clock.wallNow(),
                record ? record->readyAt : std::nullopt, true},
               apiKey);
    setStatus(Status::pending);
    m_lastFailedAt.reset();
    syncIfNeeded(); // confirms at once
}

QCoro::Task<> FunASRVocabularyStore::confirm(FunASRVocabularyRecord record, QString apiKey)
{
    QPointer<FunASRVocabularyStore> self(this);
    FunASRVocabularyService &service = m_dependencies.service;
    auto result = co_await service.queryVocabularyReady(record.id, apiKey);
    if (!self)
        co_return;
    m_isRequestRunning = false;
    if (std::holds_alternative<CloudRequestError>(result)) {
        // The error itself is dropped; the sync turns the fresh failure time into the failed
        // status and a delayed retry.
        m_lastFailedAt = m_dependencies.clock.monotonicNow();
        syncIfNeeded();
        co_return;
    }
    // Not ready is no failure: the stored record stays pending, so the delayed sync asks again.
    // Calling syncIfNeeded() here would ask at once, over and over.
    if (!std::get<bool>(result)) {
        // An earlier failure may still be recorded; the next query waits the interval anyway.
        scheduleDelayedSync(kQueryInterval);
        co_return;
    }
    record.readyAt = m_dependencies.clock.wallNow();
    record.pendingConfirmation = false;
    // Saved before the sync, which reads the record from the preferences and not from this copy.
    saveRecord(record, apiKey);
    m_lastFailedAt.reset();
    syncIfNeeded();
}

void FunASRVocabularyStore::scheduleDelayedSync(milliseconds delay)
{
    // A running timer is left alone even if the new delay is shorter; when it fires,
    // syncIfNeeded() works out afresh what is due.
    if (m_delayedSync->isActive())
        return;
    // With 300 ms left of a wait, the timer still gets a full second.
    m_delayedSync->start(std::max<milliseconds>(delay, kShortestDelay));
}

} // namespace talvenor
