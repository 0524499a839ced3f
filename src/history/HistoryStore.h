#pragma once

#include "core/SerialQueue.h"
#include "history/HistoryRetentionPolicy.h"
#include "history/HistoryRetryCandidate.h"
#include "history/PendingRecordings.h"
#include "history/Recording.h"
#include "history/RecordingAudioFiles.h"
#include "history/RecordingDraft.h"
#include "history/RecordingRepository.h"
#include "history/TakeJournal.h"

#include <QObject>
#include <QTimer>

#include <memory>

#include <QCoro/QCoroTask>

#include <atomic>
#include <future>
#include <latch>
#include <map>

namespace talvenor {

class Clock;
class DashboardStatsStore;
class HistoryPlayback;
class PersistenceController;
class PreferenceStore;

// The dictation history: the rows the history screens list, newest first, with their audio
// files and later recognitions; the retention policy; and the statistics event every dictation
// records first. Every change is one transaction of the store: it happens whole, or it fails,
// is logged, and the list keeps its previous state. A row's audio is found in our own
// "Recordings" folder by the row's id (see RecordingAudioFiles), so the rows listed carry that
// path.
//
// Main thread only. One worker thread, in the order the work was given, writes the audio file
// and the row of each new dictation, and does the start-up housekeeping: pruning to the policy
// and removing the program's own WAV files no row names (or, when the store is new or a damaged
// one lies set aside, listing them again as takes to recognise). The housekeeping can take
// seconds on a long history; the rows the policy keeps are listed at once, and the list is read
// again when it is done.
// A second worker, the keeper, writes the audio of the takes queued for processing once the
// housekeeping has swept the folder, so that a take waits for its own audio only, never behind
// the save of the take before it. It hands each take it wrote on to the first worker, and the
// saves and releases pass through it, so a take's save or release finds the take kept.
class HistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int dashboardStatsVersion READ dashboardStatsVersion NOTIFY dashboardStatsVersionChanged)
    Q_PROPERTY(bool isReRecognizing READ isReRecognizing NOTIFY reRecognitionChanged)
public:
    struct Dependencies {
        PersistenceController &persistence;
        // Holds the retention policy.
        PreferenceStore &standardStore;
        DashboardStatsStore &stats;
        HistoryPlayback &playback;
        const Clock &clock;
        // The fixed name of the private temporary folder where takes held in memory only are
        // written as soon as they are held and again when the program must end without asking,
        // and a take's journal when the recordings folder cannot take it; all are picked up from
        // there at the next start. Empty: nowhere.
        QString setAsideFolder = {};
    };

    // Lists the rows the stored retention policy keeps and leaves enforcing it (the policy that
    // keeps no rows empties the history at every start) and removing the WAV files no row names
    // to the worker. The files stay, listed again as takes to recognise, while the store is new
    // or a damaged one lies set aside: their rows are gone, or may yet be recovered.
    explicit HistoryStore(Dependencies dependencies, QObject *parent = nullptr);
    ~HistoryStore() override;

    const QList<Recording> &recordings() const { return m_recordings; }
    // Whether the start-up housekeeping is done (housekeepingFinished() was sent).
    bool hasFinishedHousekeeping() const { return m_hasFinishedHousekeeping; }
    // Raised by one after every statistics event; statistics views re-read when it changes.
    int dashboardStatsVersion() const { return m_dashboardStatsVersion; }
    void bumpDashboardStatsVersion();
    DashboardStatsStore &dashboardStatsStore() { return m_dependencies.stats; }
    HistoryPlayback &playback() { return m_dependencies.playback; }

    // Reloads the rows; on a failure they stay as they were.
    void fetchRecordings();
    // Every row, oldest or newest first; empty on a failure.
    QList<Recording> fetchAllRecordings(RecordingRepository::Order order);

    // Records the statistics event and, unless the policy keeps no rows, saves a row with its
    // audio file; then prunes to the policy. The new row's id, or none when no row was saved.
    // A row goes into the store only with its audio (unless the audio can never be written, as
    // with a take too long for a WAV file: then recordingAudioNotKept()). A row the store
    // refuses, or whose audio cannot be written yet, is held with its audio until the store
    // takes it: on disk when it can be, else in memory with a copy set aside (so that a crash
    // does not lose it), listed among the recordings meanwhile; it is tried again every few
    // seconds, at the next save and at the next start. The first refusal after a save that went
    // through sends recordingSaveFailed(), and so does one that holds more in memory than was
    // told.
    QCoro::Task<std::optional<QUuid>> saveRecording(RecordingDraft draft);

    // A take queued for processing: its audio goes to disk (unless the policy keeps no rows),
    // so that if the program ends before its outcome, the next start lists it as a row whose
    // processing did not finish. Its saveRecording() (with the take's id) takes the audio over.
    void keepUnfinishedTake(UnfinishedTake take);
    // A take being captured: its journal keeps the audio on disk as it comes, from before any
    // request of the take leaves, so that a program that ends mid-take leaves it to the next
    // start. Null when the policy keeps no rows. The journal goes once the take's audio is a WAV
    // (in our folder, or set aside with the take held), or with the take when
    // releaseUnfinishedTake() lets it go unfinished. The take's WAV, kept or saved, is written once
    // the journal has given back the room it held, which on a full disk is the only room there is.
    std::shared_ptr<TakeJournal> journalForTake(const QUuid &id, const std::optional<QString> &sourceApp);
    // Calls `then` on the main thread once every take kept so far is written (or failed to be).
    void whenTakesKept(std::function<void()> then);
    // The take's processing ended: unless its row was saved or held meanwhile, its audio goes.
    void releaseUnfinishedTake(const QUuid &id);

    // Whether the listed row is held outside the store, waiting for room.
    bool isAwaitingStore(const QUuid &id) const;
    // The held rows whose text or audio is in memory only: quitting now would lose them.
    int unsavedTakeCount() const;
    // Why the held rows wait, as the last save that could not store its row found.
    HeldTakeCause heldTakesCause() const { return m_heldCause; }
    // Writes each held row's text and audio into `folder` (as "<ID>.txt" and "<ID>.wav"); the
    // first reason a file could not be written. Blocks until done: for the quit question.
    std::optional<QString> saveHeldTakesTo(const QString &folder);

    // The program ends without a chance to ask: writes every take held in memory only into the
    // set-aside folder, for the next start to pick up. Blocks until done; the store is closing.
    void setAsideUnsavedTakes();

    // Also a row held outside the store, with its audio.
    void deleteRecording(const QUuid &id);
    void deleteAllRecordings();
    // Keeps the newest `keep` rows; a negative count only reloads.
    void pruneRecordings(int keep);
    void updateUserEditedText(const QUuid &id, const QString &text);
    void updateEnhancedText(const QUuid &id, const QString &text);
    // Rewrites the row of a session retried from the capsule; false when the row is not listed
    // or could not be saved.
    bool updateRecordingAfterRetry(const QUuid &id, const RecordingRetryFields &fields);
    // Accepts a history retry into a listed row; the store's failure, or a failure when the row
    // is no longer listed.
    std::optional<StoreError> applyRetryCandidate(const HistoryRetryCandidate &candidate, const QUuid &id);
    void deleteTranscriptionResult(const QUuid &resultId);

    // One re-recognition of a stored recording at a time, in the whole program.
    bool isReRecognizing() const { return m_isReRecognizing; }
    // The text of the running re-recognition as it grows; after a run, its final text or error.
    const QString &reRecognizingText() const { return m_reRecognizingText; }
    // Tests and sets the flag in one step: false, changing nothing, while a run is going on;
    // otherwise the run has begun and its text is empty.
    bool beginReRecognition();
    void setReRecognizingText(const QString &text);
    void endReRecognition();
    // Whether the row is still in the store, whatever the list shows.
    bool isRecordingStored(const QUuid &id);
    // Adds a later recognition to a listed row: the row takes `processingMode` and, when it has
    // no text of its own, `recoveredText` (with the title and the recovery flag), together with
    // the new result. Logged either way; on a failure nothing is written.
    std::optional<StoreError> saveReRecognitionResult(const QUuid &id, const QString &processingMode,
                                                      const std::optional<QString> &recoveredText,
                                                      const TranscriptionResult &result);

Q_SIGNALS:
    void recordingsChanged();
    // The start-up housekeeping is done and the list read again.
    void housekeepingFinished();
    void dashboardStatsVersionChanged(int version);
    void reRecognitionChanged();
    // A dictation could not be added to the history; it is held and saved later. Sent once
    // until a save goes through again, and again when it holds more in memory than was told.
    void recordingSaveFailed(talvenor::HeldTakeKeeping keeping, talvenor::HeldTakeCause cause);
    // A dictation's row was saved, but its audio could never be written (`reason`).
    void recordingAudioNotKept(const QString &reason);

private:
    // What the start-up housekeeping did on the worker.
    struct Housekeeping {
        QList<QUuid> removedIds;
        std::optional<StoreError> error;
        QList<Recording> storedPending;
        QList<PendingRecordings::Held> held;
    };

    const Recording *listed(const QUuid &id) const;
    void loadRecordings(std::optional<int> limit);
    void startHousekeeping(HistoryRetentionPolicy policy);
    // Worker: deletes the oldest rows beyond `keep` with their files, a step at a time.
    Housekeeping removeRowsBeyond(int keep);
    // Worker: our own WAV files that no row names. Removed, unless the store is new or a damaged
    // one lies set aside: then they are what is left of their takes, and (unless the policy
    // keeps no rows) come back as takes to recognise again; the rows so stored. Never through
    // a folder that is a link.
    QList<Recording> tendUnnamedAudio(HistoryRetentionPolicy policy);
    void finishHousekeeping(HistoryRetentionPolicy policy, const Housekeeping &done);
    // Writes the row's changed texts; on success reloads, else logs `failureText` with the error.
    std::optional<StoreError> saveTexts(const Recording &changed, const char *failureText);
    void afterRemoval(const QList<RecordingRepository::Removed> &removed);
    void logStoredPending(const QList<Recording> &rows);
    // Takes the writer's view of the held rows; reloads the list when `stored` is not empty.
    void applyHeld(QList<PendingRecordings::Held> held, const QList<Recording> &stored);
    void retryHeld();
    // Hands `job` to the writer once the keeper has handed on every take given to it so far.
    void startAfterKeeping(std::function<void()> job);
    // Runs `change` on the held rows on the writer, then takes the writer's view of them.
    void changeHeld(std::function<void(PendingRecordings &)> change);
    // The end of the take's journal, no longer kept here; an invalid future when it has none.
    std::shared_future<void> takeJournalEnd(const std::optional<QUuid> &id);

    Dependencies m_dependencies;
    RecordingRepository m_repository;
    const RecordingAudioFiles m_audioFiles;
    QList<Recording> m_recordings;
    int m_dashboardStatsVersion = 0;
    bool m_hasFinishedHousekeeping = false;
    bool m_isReRecognizing = false;
    QString m_reRecognizingText;
    // What recordingSaveFailed() said since the last save that went through.
    std::optional<HeldTakeKeeping> m_toldKeeping;
    HeldTakeCause m_heldCause = HeldTakeCause::notWritable;
    // The writer's view of the held rows, as last reported.
    QList<PendingRecordings::Held> m_held;
    // The ends of the journals handed out, by take, until the take is kept, saved or released.
    std::map<QUuid, std::shared_future<void>> m_journalEnds;
    // While rows are held: tries them again.
    QTimer m_heldRetry;
    bool m_isRetryingHeld = false;
    // Used on the writer only.
    PendingRecordings m_pending;
    // Set by the destructor: a housekeeping in progress stops after its current step.
    std::atomic<bool> m_isClosing = false;
    // One worker, so saves reach the store in the order they were made.
    SerialQueue m_writer;
    // Opened once the housekeeping has read the held rows and swept the folder: a take's WAV
    // written before would be taken for a leftover.
    std::latch m_housekept{1};
    // One worker, so a take's release follows its keeping; declared last, so it goes first.
    SerialQueue m_keeper;
};

} // namespace talvenor
