#pragma once

#include "history/HistoryRetryCandidate.h"
#include "providers/ContextLevel.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class CancellationFlag;
class HistoryStore;

// The one retry of a stored recording that the history list allows at a time: it runs the
// recognition it is given, keeps the result for the user to adopt or discard, or the key of the
// failure to show. Every start and cancel takes a new generation, so a run that finishes after
// it was cancelled or replaced changes nothing. Main thread; the run resumes there.
class HistoryRetrySession : public QObject {
    Q_OBJECT
public:
    // Given the run's cancellation, raised when the run is cancelled or replaced.
    using Operation =
        std::function<QCoro::Task<std::optional<HistoryRetryCandidate>>(std::shared_ptr<CancellationFlag>)>;

    static constexpr auto kRetryFailedKey = "history.retry_failed";
    static constexpr auto kSaveFailedKey = "history.save_failed";

    explicit HistoryRetrySession(QObject *parent = nullptr);
    ~HistoryRetrySession() override;

    const std::optional<QUuid> &recordingID() const { return m_recordingID; }
    const std::optional<HistoryRetryCandidate> &candidate() const { return m_candidate; }
    bool isRunning() const { return m_isRunning; }
    const std::optional<QString> &errorKey() const { return m_errorKey; }

    // Nothing happens while a run is in progress or a candidate waits for a decision.
    void start(const QUuid &recordingID, Operation operation);
    // Forgets the run, its result and its error; a run in flight can no longer deliver.
    void cancel();
    // Writes the waiting candidate into the recording; on a failure the candidate stays and
    // "history.save_failed" is shown, on success the session goes back to idle.
    void adopt(HistoryStore &store);

    // The context level a retry asks for, from the recording's length: long-term from 45 s,
    // short-term from 15 s, else (a length that is no number too) real-time.
    static ContextLevel contextLevelFor(double durationSeconds);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> run(Operation operation, quint64 generation);
    void finishRun(std::optional<HistoryRetryCandidate> result, quint64 generation);

    std::optional<QUuid> m_recordingID;
    std::optional<HistoryRetryCandidate> m_candidate;
    bool m_isRunning = false;
    std::optional<QString> m_errorKey;
    quint64 m_generation = 0;
    std::shared_ptr<CancellationFlag> m_cancellation;
};

} // namespace talvenor
