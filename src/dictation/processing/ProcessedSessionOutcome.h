#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace talvenor {

class DictationRun;
class HistoryStore;
struct SessionProcessingState;

// The end of one processed session, once its final text was handed to delivery: the context
// memory counts it, history keeps it (a first attempt delivered automatically is saved, failed
// or not; a retry from the capsule rewrites the row its first attempt left), and the user sees
// what is due: the text again for review when the delivery needs them, a completed capsule (with
// a hint after it when the enhancement failed), a failed capsule whose retry sends the same audio
// again into the result panel, a hint where the speech service is to be set up, or nothing while
// another recording is in front. The run first reports that its processing completed, then what is
// due; the caller ends the session once it returns. Main thread only.
class ProcessedSessionOutcome final : public QObject {
    Q_OBJECT
public:
    static constexpr double kHintSeconds = 2.0;
    // Long enough to read where the speech service is set up.
    static constexpr double kProviderSetupHintSeconds = 6.0;

    struct Dependencies {
        HistoryStore &history;
        // Counts one delivered dictation and its characters for the context memory.
        std::function<void(const QString &text)> recordUtterance;
        // Seconds since boot, the scale of a session's release time.
        std::function<double()> uptimeSeconds;
        std::function<QString(const QString &key)> localized = [](const QString &key) { return key; };
    };

    explicit ProcessedSessionOutcome(Dependencies dependencies, QObject *parent = nullptr);

    // `isCancelled` tells whether the processing task was cancelled meanwhile. Suspends only
    // while a first attempt's row is saved. A cancelled session that wrote nothing is left
    // without history or result.
    QCoro::Task<> conclude(SessionProcessingState state, DictationRun &run, std::function<bool()> isCancelled);

private:
    void showWhatIsDue(const SessionProcessingState &state, DictationRun &run,
                       const std::optional<QUuid> &historyRowID, const std::function<bool()> &isCancelled);
    void presentDeliveredText(const SessionProcessingState &state, DictationRun &run,
                              const std::optional<QUuid> &historyRowID, bool isBusy, bool hasPendingSessions,
                              const std::function<bool()> &isCancelled);
    void showFailedWithRetry(const SessionProcessingState &state, DictationRun &run,
                             const std::optional<QUuid> &historyRowID);

    Dependencies m_dependencies;
    // The enhancement failure notice showed, and no take was enhanced since.
    bool m_enhancementFailureShown = false;
};

} // namespace talvenor
