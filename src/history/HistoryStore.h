#pragma once

#include "history/HistoryRetryCandidate.h"
#include "history/Recording.h"
#include "history/RecordingDraft.h"
#include "history/RecordingRepository.h"

#include <QObject>
#include <QThreadPool>

#include <QCoro/QCoroTask>

namespace talvenor {

class Clock;
class DashboardStatsStore;
class HistoryPlayback;
class PersistenceController;
class PreferenceStore;

// The dictation history: the rows the history screens list, newest first, with their audio
// files and later recognitions; the retention policy; and the statistics event every dictation
// records first. Every change is one transaction of the store: it happens whole, or it fails,
// is logged, and the list keeps its previous state. Main thread only; the audio file and the row
// of a new dictation are written on a worker thread.
class HistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int dashboardStatsVersion READ dashboardStatsVersion NOTIFY dashboardStatsVersionChanged)
public:
    struct Dependencies {
        PersistenceController &persistence;
        // Holds the retention policy.
        PreferenceStore &standardStore;
        DashboardStatsStore &stats;
        HistoryPlayback &playback;
        const Clock &clock;
    };

    // Loads the rows and enforces the stored retention policy at once (the policy that keeps
    // no rows empties the history at every start).
    explicit HistoryStore(Dependencies dependencies, QObject *parent = nullptr);
    ~HistoryStore() override;

    const QList<Recording> &recordings() const { return m_recordings; }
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
    QCoro::Task<std::optional<QUuid>> saveRecording(RecordingDraft draft);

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

Q_SIGNALS:
    void recordingsChanged();
    void dashboardStatsVersionChanged(int version);

private:
    const Recording *listed(const QUuid &id) const;
    void enforceRetention();
    // Writes the row's changed texts; on success reloads, else logs `failureText` with the error.
    std::optional<StoreError> saveTexts(const Recording &changed, const char *failureText);
    void afterRemoval(const QList<RecordingRepository::Removed> &removed);
    void removeAudioFile(const std::optional<QString> &path) const;

    Dependencies m_dependencies;
    RecordingRepository m_repository;
    QList<Recording> m_recordings;
    int m_dashboardStatsVersion = 0;
    // One worker, so saves reach the store in the order they were made.
    QThreadPool m_writer;
};

} // namespace talvenor
