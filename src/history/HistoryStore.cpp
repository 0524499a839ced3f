#include "history/HistoryStore.h"

#include "core/Graphemes.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryAudioFile.h"
#include "history/HistoryLogging.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryRetentionPolicy.h"
#include "history/PersistenceController.h"
#include "history/StoreValues.h"
#include "core/MainThreadQueue.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QStorageInfo>

#include <algorithm>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>

namespace talvenor {

namespace {

constexpr qsizetype kTitleLength = 50;

// A row's title: the first characters of its display text.
QString titleOf(const QString &displayText)
{
    return graphemes::prefix(displayText, kTitleLength);
}

void logLine(const QString &line)
{
    qCInfo(lcHistory).noquote() << line;
}

void logFailure(const char *text, const StoreError &error)
{
    logLine(QLatin1String(text) + error.message);
}

// Longer than a journal takes to write its last block and end; a disk that stops answering is
// not waited for beyond it.
constexpr std::chrono::seconds kJournalEndWait{10};

// Worker: a take's WAV is written once its journal has given back the room it held ahead, which
// on a disk that filled during the take is all the room there is for it.
void awaitJournalEnd(const std::shared_future<void> &ended)
{
    if (ended.valid() && ended.wait_for(kJournalEndWait) == std::future_status::timeout)
        logLine(QStringLiteral("[HistoryStore] Writing the recording's audio before its journal gave back its room"));
}

// Rows the start-up pruning deletes in one transaction: each step holds the store briefly, so
// the interface's own reads and writes get their turn in between.
constexpr int kPruneStep = 500;

// Rows held outside the store are tried again this often.
constexpr int kHeldRetryMs = 3000;

// Why a take could not be stored: a write fails alike on a full disk and in a folder that
// refuses it, so the disk is asked whether it still has room for the take's audio (and some
// for the store's own pages) where the recordings go, or where they would.
HeldTakeCause heldTakeCause(const QString &recordingsFolder, std::size_t sampleCount)
{
    constexpr qint64 kRoomBesideTheAudio = 256 * 1024;
    QFileInfo place(recordingsFolder);
    while (!place.exists() && !place.isRoot() && place.absolutePath() != place.absoluteFilePath())
        place = QFileInfo(place.absolutePath());
    const QStorageInfo disk(place.absoluteFilePath());
    const qint64 needed = HistoryAudioFile::kHeaderSize + 2 * qint64(sampleCount) + kRoomBesideTheAudio;
    return disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < needed ? HeldTakeCause::noRoom
                                                                                          : HeldTakeCause::notWritable;
}

// What the worker did with a new dictation.
struct SaveOutcome {
    Recording row;
    // The store refused the row.
    std::optional<StoreError> error;
    // Why its audio was not written; `isAudioLost` when it never can be.
    std::optional<QString> audioFailure;
    bool isAudioLost = false;
    // The row waits outside the store, and why.
    bool isHeld = false;
    HeldTakeCause cause = HeldTakeCause::notWritable;
    // Rows refused earlier that this save stored first.
    QList<Recording> storedPending;
    QList<PendingRecordings::Held> held;
};

// What a later attempt at the held rows did.
struct HeldOutcome {
    QList<Recording> stored;
    QList<PendingRecordings::Held> held;
};

// Awaited on the main thread: runs the work on the writer and resumes the awaiting coroutine
// on the main thread through MainThreadQueue. A future watched by a QFutureWatcher would hand
// the outcome over as events in Qt's own queue, whose locks ThreadSanitizer cannot see.
template <typename Outcome>
class OnWriter {
public:
    // `start` hands a job to the writer.
    OnWriter(std::function<void(std::function<void()>)> start, std::function<Outcome()> work)
        : m_start(std::move(start))
        , m_work(std::move(work))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        MainThreadQueue &mainThread = MainThreadQueue::shared(); // attached here, on the main thread
        // This awaiter lives in the suspended coroutine's frame, which stays until the coroutine
        // has been resumed, also when the store is gone by then: the coroutine checks for that.
        m_start([this, &mainThread, awaiting] {
            try {
                m_outcome = m_work();
            } catch (...) {
                // A pool thread must not end in an exception; the awaiting coroutine gets it.
                m_failure = std::current_exception();
            }
            mainThread.post([awaiting] { awaiting.resume(); });
        });
    }
    Outcome await_resume()
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
        return std::move(*m_outcome);
    }

private:
    std::function<void(std::function<void()>)> m_start;
    std::function<Outcome()> m_work;
    std::optional<Outcome> m_outcome; // written on the writer, read once resumed
    std::exception_ptr m_failure;     // the same
};

} // namespace

HistoryStore::HistoryStore(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(dependencies)
    , m_repository(dependencies.persistence.container())
    , m_audioFiles(dependencies.persistence.recordingsFolder())
    , m_pending(dependencies.persistence.recordingsFolder(), dependencies.setAsideFolder)
    , m_writer(QStringLiteral("history writer"))
    , m_keeper(QStringLiteral("history keeper"))
{
    m_heldRetry.setInterval(kHeldRetryMs);
    connect(&m_heldRetry, &QTimer::timeout, this, &HistoryStore::retryHeld);
    const HistoryRetentionPolicy policy = historyRetention::current(m_dependencies.standardStore);
    // What stays once the policy is enforced: the newest rows, or none.
    if (policy != HistoryRetentionPolicy::none)
        loadRecordings(historyRetention::rowsKept(policy));
    startHousekeeping(policy);
}

HistoryStore::~HistoryStore()
{
    m_isClosing = true;
    m_keeper.waitUntilIdle(); // its last takes go on to the writer
    m_writer.waitUntilIdle();
}

void HistoryStore::startHousekeeping(HistoryRetentionPolicy policy)
{
    MainThreadQueue &mainThread = MainThreadQueue::shared(); // attached here, on the main thread
    const int keep = policy == HistoryRetentionPolicy::none ? 0 : historyRetention::rowsKept(policy);
    m_writer.async([this, &mainThread, policy, keep] {
        const auto openKeeper = qScopeGuard([this] { m_housekept.count_down(); });
        // Rows refused in an earlier run go in first, so the policy counts them.
        QList<Recording> storedPending = m_pending.store(m_repository);
        Housekeeping done = removeRowsBeyond(keep);
        done.storedPending = std::move(storedPending);
        if (m_isClosing)
            return;
        if (!done.error)
            done.storedPending += tendUnnamedAudio(policy);
        done.held = m_pending.held();
        mainThread.post(this, [this, policy, done = std::move(done)] { finishHousekeeping(policy, done); });
    });
}

HistoryStore::Housekeeping HistoryStore::removeRowsBeyond(int keep)
{
    Housekeeping done;
    while (!m_isClosing) {
        auto removed = m_repository.removeAllButNewest(keep, kPruneStep);
        if (auto *error = std::get_if<StoreError>(&removed)) {
            done.error = *error;
            break;
        }
        const auto &rows = std::get<QList<RecordingRepository::Removed>>(removed);
        for (const RecordingRepository::Removed &row : rows) {
            m_audioFiles.remove(row);
            done.removedIds.append(row.id);
        }
        if (rows.size() < kPruneStep)
            break;
    }
    return done;
}

QList<Recording> HistoryStore::tendUnnamedAudio(HistoryRetentionPolicy policy)
{
    auto rows = m_repository.fetchAudioPaths();
    const auto *references = std::get_if<QList<RecordingAudioReference>>(&rows);
    if (!references)
        return {};
    const QList<RecordingAudioReference> named = *references + m_pending.audioReferences();
    // A store that is new, or lies set aside, says nothing of the takes before it: their audio
    // is all that is left of them.
    const char *why = nullptr;
    if (m_dependencies.persistence.hasSetAsideStore())
        why = "a damaged store lies set aside";
    else if (m_dependencies.persistence.container().isNewStore())
        why = "the store is new";
    if (!why) {
        if (m_audioFiles.isLink()) {
            if (!m_audioFiles.unnamedOwnFiles(named).isEmpty())
                logLine(QStringLiteral("[HistoryStore] Left the audio files no row names alone: the folder %1 is a link")
                            .arg(m_audioFiles.folder()));
            return {};
        }
        if (const int removed = m_audioFiles.removeUnnamed(named))
            logLine(QStringLiteral("[HistoryStore] Removed %1 audio files no row names").arg(removed));
        return {};
    }
    const QList<QUuid> unnamed = m_audioFiles.unnamedOwnFiles(named);
    if (unnamed.isEmpty())
        return {};
    if (policy == HistoryRetentionPolicy::none) {
        logLine(QStringLiteral("[HistoryStore] Kept %1 audio files no row names: %2")
                    .arg(unnamed.size())
                    .arg(QLatin1String(why)));
        return {};
    }
    const int listed = m_pending.adoptUnnamedAudio(unnamed);
    logLine(QStringLiteral("[HistoryStore] Kept %1 audio files no row names, %2 listed again to recognise: %3")
                .arg(unnamed.size())
                .arg(listed)
                .arg(QLatin1String(why)));
    return m_pending.store(m_repository);
}

void HistoryStore::finishHousekeeping(HistoryRetentionPolicy policy, const Housekeeping &done)
{
    if (done.error)
        logFailure(policy == HistoryRetentionPolicy::none ? "[HistoryStore] Delete all error: "
                                                          : "[HistoryStore] Prune error: ",
                   *done.error);
    logStoredPending(done.storedPending);
    applyHeld(done.held, {});
    const std::optional<QUuid> playing = m_dependencies.playback.playingRecordingId();
    if (playing && done.removedIds.contains(*playing))
        m_dependencies.playback.stopPlayback();
    fetchRecordings();
    m_hasFinishedHousekeeping = true;
    Q_EMIT housekeepingFinished();
}

void HistoryStore::bumpDashboardStatsVersion()
{
    ++m_dashboardStatsVersion;
    Q_EMIT dashboardStatsVersionChanged(m_dashboardStatsVersion);
}

void HistoryStore::fetchRecordings()
{
    loadRecordings(std::nullopt);
}

void HistoryStore::loadRecordings(std::optional<int> limit)
{
    auto fetched = m_repository.fetch(RecordingRepository::Order::newestFirst, limit);
    if (auto *error = std::get_if<StoreError>(&fetched)) {
        logFailure("[HistoryStore] Fetch error: ", *error);
        return;
    }
    m_recordings = std::move(std::get<QList<Recording>>(fetched));
    for (Recording &row : m_recordings)
        row.audioFilePath = m_audioFiles.resolve({row.id, row.audioFilePath});
    // Rows waiting for room are listed with the rest, so their text stays at hand.
    if (!m_held.isEmpty()) {
        for (const PendingRecordings::Held &held : m_held) {
            if (!listed(held.row.id))
                m_recordings.append(held.row);
        }
        std::stable_sort(m_recordings.begin(), m_recordings.end(),
                         [](const Recording &a, const Recording &b) { return a.createdAt > b.createdAt; });
    }
    Q_EMIT recordingsChanged();
}

QList<Recording> HistoryStore::fetchAllRecordings(RecordingRepository::Order order)
{
    auto fetched = m_repository.fetch(order);
    if (auto *error = std::get_if<StoreError>(&fetched)) {
        logFailure("[HistoryStore] Fetch all recordings error: ", *error);
        return {};
    }
    QList<Recording> rows = std::get<QList<Recording>>(std::move(fetched));
    for (Recording &row : rows)
        row.audioFilePath = m_audioFiles.resolve({row.id, row.audioFilePath});
    return rows;
}

QCoro::Task<std::optional<QUuid>> HistoryStore::saveRecording(RecordingDraft draft)
{
    // An empty enhanced text still wins over the recognised one.
    const QString displayText = draft.enhancedText.value_or(draft.originalText);
    const QDateTime now = m_dependencies.clock.wallNow();
    m_dependencies.stats.recordEvent(now, graphemes::count(displayText), draft.durationSeconds,
                                     draft.sourceApp, draft.contextLevel, draft.sttModelName, draft.llmModelName);
    bumpDashboardStatsVersion();
    if (historyRetention::current(m_dependencies.standardStore) == HistoryRetentionPolicy::none)
        co_return std::nullopt;

    Recording row;
    row.id = draft.takeID.value_or(QUuid::createUuid());
    row.createdAt = now;
    row.originalText = draft.originalText;
    row.enhancedText = draft.enhancedText;
    row.durationSeconds = draft.durationSeconds;
    row.sourceApp = draft.sourceApp;
    row.sttModelName = draft.sttModelName;
    row.llmModelName = draft.llmModelName;
    row.contextLevelUsed = draft.contextLevel.value_or(0);
    row.systemPromptUsed = draft.systemPrompt;
    row.processingMode = draft.processingMode;
    row.title = titleOf(displayText);

    // The file and the row are written off the main thread: a minute of audio is ~2 MB.
    // After the keeper: the take's audio kept when its processing began is the writer's by then.
    OnWriter<SaveOutcome> saving(
        [this](std::function<void()> job) { startAfterKeeping(std::move(job)); },
        [row = std::move(row), samples = std::move(draft.samples), folder = m_dependencies.persistence.recordingsFolder(),
         repository = &m_repository, pending = &m_pending, journalEnd = takeJournalEnd(draft.takeID)]() mutable {
            SaveOutcome outcome;
            outcome.storedPending = pending->store(*repository);
            // Written when the take's processing began.
            row.audioFilePath = pending->writtenAudio(row.id);
            if (!row.audioFilePath && !samples.empty()) {
                awaitJournalEnd(journalEnd);
                auto written = HistoryAudioFile::write(folder, samples, row.id);
                if (auto *path = std::get_if<QString>(&written)) {
                    row.audioFilePath = *path;
                    samples = {};
                } else {
                    outcome.audioFailure = std::get<HistoryAudioFileError>(written).message;
                    outcome.isAudioLost = qint64(samples.size()) > HistoryAudioFile::kMaxSampleCount;
                    logLine(QStringLiteral("[HistoryStore] Failed to write WAV: ") + *outcome.audioFailure);
                    if (outcome.isAudioLost)
                        samples = {};
                }
            } else {
                samples = {};
            }
            // Without its audio the row waits, so that it is stored with it.
            if (samples.empty())
                outcome.error = repository->insert(row);
            outcome.isHeld = outcome.error || !samples.empty();
            if (outcome.isHeld)
                outcome.cause = heldTakeCause(folder, samples.size());
            if (!outcome.isHeld)
                pending->settle(row.id);
            else if (!pending->keep(row, std::move(samples)))
                logLine(QStringLiteral("[HistoryStore] Pending recording kept only until quit: ")
                        + storeValues::idText(row.id));
            outcome.held = pending->held();
            outcome.row = std::move(row);
            return outcome;
        });

    QPointer<HistoryStore> self(this);
    const SaveOutcome outcome = co_await saving;
    if (!self)
        co_return std::nullopt;
    logStoredPending(outcome.storedPending);
    if (outcome.isHeld) {
        if (outcome.error)
            logFailure("[HistoryStore] Save error: ", *outcome.error);
        applyHeld(outcome.held, {});
        fetchRecordings();
        const bool isInMemory = std::any_of(outcome.held.begin(), outcome.held.end(), [&](const auto &held) {
            return held.row.id == outcome.row.id && held.isInMemoryOnly;
        });
        const HeldTakeKeeping keeping = isInMemory ? HeldTakeKeeping::inMemory : HeldTakeKeeping::onDisk;
        m_heldCause = outcome.cause;
        if (!m_toldKeeping || (keeping == HeldTakeKeeping::inMemory && *m_toldKeeping == HeldTakeKeeping::onDisk)) {
            m_toldKeeping = keeping;
            Q_EMIT recordingSaveFailed(keeping, outcome.cause);
        }
        co_return std::nullopt;
    }
    m_toldKeeping.reset();
    applyHeld(outcome.held, {});
    switch (historyRetention::current(m_dependencies.standardStore)) {
    case HistoryRetentionPolicy::keep200:
    case HistoryRetentionPolicy::keep100:
        pruneRecordings(historyRetention::rowsKept(historyRetention::current(m_dependencies.standardStore)));
        break;
    case HistoryRetentionPolicy::none:
        // The setting changed while the row was written; retention applies it when it changes.
        fetchRecordings();
        break;
    }
    logLine(QStringLiteral("[HistoryStore] Saved recording: ") + storeValues::idText(outcome.row.id));
    if (outcome.isAudioLost)
        Q_EMIT recordingAudioNotKept(*outcome.audioFailure);
    co_return outcome.row.id;
}

void HistoryStore::keepUnfinishedTake(UnfinishedTake take)
{
    if (historyRetention::current(m_dependencies.standardStore) == HistoryRetentionPolicy::none)
        return;
    Recording row;
    row.id = take.id;
    row.createdAt = m_dependencies.clock.wallNow();
    row.durationSeconds = take.durationSeconds;
    row.sourceApp = take.sourceApp;
    m_keeper.async([this, row = std::move(row), audio = std::move(take.audio),
                    folder = m_dependencies.persistence.recordingsFolder(),
                    journalEnd = takeJournalEnd(take.id)]() mutable {
        // The history's own copy of the audio, made here rather than on the caller's thread.
        PendingRecordings::Unfinished kept{std::move(row), audio.samples()};
        m_housekept.wait();
        awaitJournalEnd(journalEnd);
        const QUuid id = kept.row.id;
        if (std::optional<QString> failure = PendingRecordings::writeUnfinished(folder, kept))
            logLine(QStringLiteral("[HistoryStore] Recording in processing kept in memory only: ") + *failure);
        else
            logLine(QStringLiteral("[HistoryStore] Kept recording before processing: ") + storeValues::idText(id));
        // Before whenTakesKept() answers, so the take's save finds its audio written.
        m_writer.async([pending = &m_pending, kept = std::move(kept)]() mutable {
            pending->keepUnfinished(std::move(kept));
        });
    });
}

std::shared_ptr<TakeJournal> HistoryStore::journalForTake(const QUuid &id, const std::optional<QString> &sourceApp)
{
    if (historyRetention::current(m_dependencies.standardStore) == HistoryRetentionPolicy::none)
        return nullptr;
    auto journal = std::make_shared<TakeJournal>(m_dependencies.persistence.recordingsFolder(), id,
                                                 m_dependencies.clock.wallNow(), sourceApp,
                                                 m_dependencies.setAsideFolder);
    // Those ended are not waited for by anyone any more.
    std::erase_if(m_journalEnds, [](const auto &entry) {
        return entry.second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    m_journalEnds[id] = journal->ended();
    return journal;
}

std::shared_future<void> HistoryStore::takeJournalEnd(const std::optional<QUuid> &id)
{
    if (!id)
        return {};
    const auto found = m_journalEnds.find(*id);
    if (found == m_journalEnds.end())
        return {};
    std::shared_future<void> ended = std::move(found->second);
    m_journalEnds.erase(found);
    return ended;
}

void HistoryStore::whenTakesKept(std::function<void()> then)
{
    MainThreadQueue &mainThread = MainThreadQueue::shared(); // attached here, on the main thread
    // The keeper takes its work in order: this runs once every take before it is written.
    m_keeper.async([this, &mainThread, then = std::move(then)] { mainThread.post(this, then); });
}

void HistoryStore::releaseUnfinishedTake(const QUuid &id)
{
    m_journalEnds.erase(id);
    startAfterKeeping([pending = &m_pending, id] { pending->forgetUnfinished(id); });
}

void HistoryStore::startAfterKeeping(std::function<void()> job)
{
    m_keeper.async([this, job = std::move(job)] { m_writer.async(job); });
}

bool HistoryStore::isAwaitingStore(const QUuid &id) const
{
    return std::any_of(m_held.begin(), m_held.end(), [&](const auto &held) { return held.row.id == id; });
}

int HistoryStore::unsavedTakeCount() const
{
    return int(std::count_if(m_held.begin(), m_held.end(), [](const auto &held) { return held.isInMemoryOnly; }));
}

std::optional<QString> HistoryStore::saveHeldTakesTo(const QString &folder)
{
    std::optional<QString> failure;
    m_keeper.waitUntilIdle(); // the saves it hands on come first
    m_writer.async([&] { failure = m_pending.exportHeld(folder); });
    m_writer.waitUntilIdle();
    return failure;
}

void HistoryStore::applyHeld(QList<PendingRecordings::Held> held, const QList<Recording> &stored)
{
    m_held = std::move(held);
    if (m_held.isEmpty()) {
        m_heldRetry.stop();
        m_toldKeeping.reset();
    } else if (!m_heldRetry.isActive()) {
        m_heldRetry.start();
    }
    if (!stored.isEmpty())
        fetchRecordings();
}

void HistoryStore::retryHeld()
{
    if (m_isRetryingHeld)
        return;
    m_isRetryingHeld = true;
    MainThreadQueue &mainThread = MainThreadQueue::shared(); // attached here, on the main thread
    m_writer.async([this, &mainThread] {
        HeldOutcome outcome{m_pending.store(m_repository), m_pending.held()};
        mainThread.post(this, [this, outcome = std::move(outcome)] {
            m_isRetryingHeld = false;
            logStoredPending(outcome.stored);
            applyHeld(outcome.held, outcome.stored);
        });
    });
}

void HistoryStore::setAsideUnsavedTakes()
{
    // The program is ending: a long start-up housekeeping stops after its current step rather
    // than hold up the takes and the end.
    m_isClosing = true;
    m_keeper.waitUntilIdle(); // a take it could not write goes aside with the rest
    m_writer.async([this] { m_pending.setAside(); });
    m_writer.waitUntilIdle();
}

void HistoryStore::changeHeld(std::function<void(PendingRecordings &)> change)
{
    MainThreadQueue &mainThread = MainThreadQueue::shared(); // attached here, on the main thread
    // The writer's earlier outcomes reach the main thread first, so this view is the last word.
    m_writer.async([this, &mainThread, change = std::move(change)] {
        change(m_pending);
        mainThread.post(this, [this, held = m_pending.held()] {
            applyHeld(held, {});
            fetchRecordings();
        });
    });
}

void HistoryStore::deleteRecording(const QUuid &id)
{
    if (isAwaitingStore(id)) {
        // Gone from the list at once; the writer drops its files.
        m_held.removeIf([&](const PendingRecordings::Held &held) { return held.row.id == id; });
        changeHeld([id](PendingRecordings &pending) { pending.forget(id); });
    }
    if (m_dependencies.playback.playingRecordingId() == id)
        m_dependencies.playback.stopPlayback();
    auto removed = m_repository.remove({id});
    if (auto *error = std::get_if<StoreError>(&removed))
        logFailure("[HistoryStore] Delete error: ", *error);
    else
        afterRemoval(std::get<QList<RecordingRepository::Removed>>(removed));
    fetchRecordings();
}

void HistoryStore::deleteAllRecordings()
{
    m_dependencies.playback.stopPlayback();
    if (!m_held.isEmpty()) {
        m_held.clear();
        changeHeld([](PendingRecordings &pending) { pending.forgetAll(); });
    }
    auto removed = m_repository.removeAllButNewest(0);
    if (auto *error = std::get_if<StoreError>(&removed))
        logFailure("[HistoryStore] Delete all error: ", *error);
    else
        afterRemoval(std::get<QList<RecordingRepository::Removed>>(removed));
    fetchRecordings();
}

void HistoryStore::pruneRecordings(int keep)
{
    if (keep >= 0) {
        auto removed = m_repository.removeAllButNewest(keep);
        if (auto *error = std::get_if<StoreError>(&removed))
            logFailure("[HistoryStore] Prune error: ", *error);
        else
            afterRemoval(std::get<QList<RecordingRepository::Removed>>(removed));
    }
    fetchRecordings();
}

void HistoryStore::logStoredPending(const QList<Recording> &rows)
{
    for (const Recording &row : rows)
        logLine(QStringLiteral("[HistoryStore] Saved pending recording: ") + storeValues::idText(row.id));
}

void HistoryStore::afterRemoval(const QList<RecordingRepository::Removed> &removed)
{
    // Files go only once the rows are gone for good, so a failed deletion loses no audio.
    for (const RecordingRepository::Removed &row : removed) {
        if (m_dependencies.playback.playingRecordingId() == row.id)
            m_dependencies.playback.stopPlayback();
        m_audioFiles.remove(row);
    }
}

const Recording *HistoryStore::listed(const QUuid &id) const
{
    for (const Recording &recording : m_recordings) {
        if (recording.id == id)
            return &recording;
    }
    return nullptr;
}

std::optional<StoreError> HistoryStore::saveTexts(const Recording &changed, const char *failureText)
{
    std::optional<StoreError> error = m_repository.updateTexts(changed);
    if (error) {
        if (failureText)
            logFailure(failureText, *error);
        return error;
    }
    fetchRecordings();
    return std::nullopt;
}

void HistoryStore::updateUserEditedText(const QUuid &id, const QString &text)
{
    const Recording *row = listed(id);
    if (!row)
        return;
    Recording changed = *row;
    changed.userEditedText = text;
    changed.title = titleOf(text);
    saveTexts(changed, "[HistoryStore] Update userEditedText error: ");
}

void HistoryStore::updateEnhancedText(const QUuid &id, const QString &text)
{
    const Recording *row = listed(id);
    if (!row)
        return;
    Recording changed = *row;
    changed.enhancedText = text;
    // The title follows the new enhanced text even over a user edit.
    changed.title = titleOf(text);
    saveTexts(changed, "[HistoryStore] Update enhancedText error: ");
}

bool HistoryStore::updateRecordingAfterRetry(const QUuid &id, const RecordingRetryFields &fields)
{
    const Recording *row = listed(id);
    if (!row) {
        logLine(QStringLiteral("[HistoryStore] Retry update skipped; recording not found: ") + storeValues::idText(id));
        return false;
    }
    Recording changed = *row;
    changed.originalText = fields.originalText;
    changed.enhancedText = fields.enhancedText;
    changed.title = titleOf(fields.enhancedText.value_or(fields.originalText));
    changed.sttModelName = fields.sttModelName;
    changed.llmModelName = fields.llmModelName;
    if (fields.contextLevel)
        changed.contextLevelUsed = *fields.contextLevel;
    changed.systemPromptUsed = fields.systemPrompt;
    changed.processingMode = fields.processingMode;
    changed.isRecoveredByRerecognition = true;
    if (saveTexts(changed, "[HistoryStore] Retry update error: "))
        return false;
    logLine(QStringLiteral("[HistoryStore] Updated recording after capsule retry: ") + storeValues::idText(id));
    return true;
}

std::optional<StoreError> HistoryStore::applyRetryCandidate(const HistoryRetryCandidate &candidate, const QUuid &id)
{
    const Recording *row = listed(id);
    if (!row)
        return StoreError{0, QStringLiteral("the recording is no longer in the history")};
    Recording changed = *row;
    changed.originalText = candidate.text;
    changed.enhancedText.reset();
    changed.userEditedText.reset();
    changed.title = titleOf(candidate.text);
    changed.sttModelName = candidate.modelName;
    changed.processingMode = candidate.processingMode;
    changed.llmModelName = candidate.languageModelName;
    changed.contextLevelUsed = candidate.contextLevel.value_or(0);
    changed.systemPromptUsed = candidate.systemPrompt;
    changed.isRecoveredByRerecognition = true;
    // The caller reports the failure; no log line of our own.
    return saveTexts(changed, nullptr);
}

void HistoryStore::deleteTranscriptionResult(const QUuid &resultId)
{
    if (auto error = m_repository.removeTranscriptionResult(resultId)) {
        logFailure("[HistoryStore] Delete transcription result error: ", *error);
        return;
    }
    fetchRecordings();
}

bool HistoryStore::beginReRecognition()
{
    if (m_isReRecognizing)
        return false;
    m_isReRecognizing = true;
    m_reRecognizingText.clear();
    Q_EMIT reRecognitionChanged();
    return true;
}

void HistoryStore::setReRecognizingText(const QString &text)
{
    m_reRecognizingText = text;
    Q_EMIT reRecognitionChanged();
}

void HistoryStore::endReRecognition()
{
    m_isReRecognizing = false;
    Q_EMIT reRecognitionChanged();
}

bool HistoryStore::isRecordingStored(const QUuid &id)
{
    const auto stored = m_repository.exists(id);
    // A store that cannot answer holds nothing we could write to either.
    const bool *found = std::get_if<bool>(&stored);
    return found && *found;
}

std::optional<StoreError> HistoryStore::saveReRecognitionResult(const QUuid &id, const QString &processingMode,
                                                                const std::optional<QString> &recoveredText,
                                                                const TranscriptionResult &result)
{
    const Recording *row = listed(id);
    std::optional<StoreError> error;
    if (!row) {
        error = StoreError{0, QStringLiteral("the recording is no longer in the history")};
    } else {
        Recording changed = *row;
        changed.processingMode = processingMode;
        if (recoveredText) {
            changed.originalText = *recoveredText;
            changed.title = titleOf(*recoveredText);
            changed.isRecoveredByRerecognition = true;
        }
        error = m_repository.addTranscriptionResult(changed, result);
    }
    if (error) {
        logFailure("[HistoryStore] Save re-recognition error: ", *error);
        return error;
    }
    fetchRecordings();
    logLine(QStringLiteral("[HistoryStore] Saved re-recognition result"));
    return std::nullopt;
}

} // namespace talvenor
