#pragma once

#include "session/QualityWaitStage.h"
#include "session/QueuedRecordingSession.h"
#include "session/RecordingTextResult.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace talvenor {

class DictationStatus;
class LiveTranscriptionDeliveryState;

// What one processed take came to, as the user is to see it.
struct DictationRunOutcome {
    enum class Kind {
        delivered,       // written where it belongs: the completed capsule may open it
        reviewResult,    // waits to be shown for review
        quietResult,     // may already be in its target: offered only beside a completed one
        failedWithRetry, // the failed capsule, whose retry sends the same audio again
        nothingToShow,   // nothing of the take is left to see: its capsule goes
        hint,            // a notice about the take: after its completed capsule, or in place of a failed one
    };
    struct Hint {
        QString message;
        double seconds = 0.0;
        // Stays until something replaces it; otherwise goes after `seconds`.
        bool isPersistent = false;
    };
    Kind kind = Kind::delivered;
    RecordingTextResult result;                  // delivered, reviewResult, quietResult
    std::optional<QString> failureMessage;       // failedWithRetry
    std::optional<QueuedRecordingSession> retry; // failedWithRetry
    std::optional<Hint> hint;                    // hint

    static DictationRunOutcome of(Kind kind, RecordingTextResult result)
    {
        DictationRunOutcome outcome;
        outcome.kind = kind;
        outcome.result = std::move(result);
        return outcome;
    }
    static DictationRunOutcome failed(std::optional<QString> message, QueuedRecordingSession retry)
    {
        DictationRunOutcome outcome;
        outcome.kind = Kind::failedWithRetry;
        outcome.failureMessage = std::move(message);
        outcome.retry = std::move(retry);
        return outcome;
    }
    static DictationRunOutcome nothing()
    {
        DictationRunOutcome outcome;
        outcome.kind = Kind::nothingToShow;
        return outcome;
    }
    static DictationRunOutcome notice(Hint hint)
    {
        DictationRunOutcome outcome;
        outcome.kind = Kind::hint;
        outcome.hint = std::move(hint);
        return outcome;
    }
};

// The reporting side of one queued take while it is processed: the processing, the
// post-processing, the final delivery and the outcome step say here what happens, and whoever
// presents the take listens. It also carries what the processing may read of the dictation
// around the take. The queue makes one per take it hands over and keeps the status alive until
// it has cancelled the processing or the run has finished; the processing holds the run for as
// long as it works on the take. `finished` is emitted exactly once, whatever became of the take
// (cancelled included), and nothing is emitted after it. Main thread only; signals are direct.
class DictationRun final : public QObject {
    Q_OBJECT
public:
    DictationRun(QueuedRecordingSession session, const DictationStatus &status, QObject *parent = nullptr);

    // The take as it was handed to the processing.
    const QueuedRecordingSession &session() const { return m_session; }
    const DictationStatus &status() const { return m_status; }
    const QUuid &sessionID() const { return m_session.id; }
    bool isFinished() const { return m_isFinished; }

    void beginWait(bool waitsOnLanguageModel);
    void reachStage(QualityWaitStage stage);
    void startStreaming();
    void receiveAnswerPiece();
    void completeProcessing();
    void startLiveDelivery(const std::shared_ptr<LiveTranscriptionDeliveryState> &state);
    void recognizeTranscript(const QUuid &targetID, const QString &transcript);
    void conclude(const DictationRunOutcome &outcome);
    // Once; later calls are ignored.
    void finish();

Q_SIGNALS:
    // Processing began; `waitsOnLanguageModel` says whether the waiting messages rotate.
    void waitBegan(bool waitsOnLanguageModel);
    void stageReached(talvenor::QualityWaitStage stage);
    // The first piece of the speech answer arrived; `answerPieceReceived` follows for it.
    void streamingStarted();
    // A piece of the speech answer arrived.
    void answerPieceReceived();
    // The take's text was handed to delivery: nothing more is waited for, and its outcome
    // follows.
    void processingCompleted();
    // The live typing of the take is to type the state's recognised text now.
    void liveDeliveryStarted(const std::shared_ptr<talvenor::LiveTranscriptionDeliveryState> &state);
    // The final transcript of the field `targetID` is known; a recovery preview follows it.
    void transcriptRecognized(const QUuid &targetID, const QString &transcript);
    // What the user is to see of the take; may come more than once (a quiet result, then its
    // completed capsule; a completed capsule, then a hint), never after `finished`.
    void concluded(const talvenor::DictationRunOutcome &outcome);
    void finished();

private:
    QueuedRecordingSession m_session;
    const DictationStatus &m_status;
    bool m_isFinished = false;
};

} // namespace talvenor
