#pragma once

#include "session/QueuedRecordingSession.h"
#include "session/RecordingQueueState.h"

#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class DictationRun;
class DictationStatus;
class HistoryStore;
class QueuedSessionProcessor;
class RecordingCapturePreparation;
struct TextResultState;

// The takes waiting for processing: it hands them to the processing one at a time, each with a
// run of its own, and takes the next when the processing is done with the one in front. A retry
// joins only an idle queue; cancelling drops every take, processed or waiting. Processing never
// overlaps the disconnection hint, and waits while a reply run holds the insertion target. Every
// change of the queue is announced. A take the history keeps until its outcome is on disk
// before its processing begins. Main thread only.
class DictationQueue final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        QueuedSessionProcessor &processor;
        // What each run reads of the dictation around its take.
        const DictationStatus &status;
        // The reply run that holds the insertion target.
        const TextResultState &results;
        // Stops the segmentation sessions of takes dropped unprocessed; null when takes are never
        // segmented.
        RecordingCapturePreparation *preparation = nullptr;
        std::function<void(const QString &)> log = [](const QString &) {};
        // Keeps each first take's audio on disk from its queuing to its outcome, and hands a
        // take to the processing only once it is written; null keeps takes in memory only.
        HistoryStore *history = nullptr;
    };

    explicit DictationQueue(Dependencies dependencies, QObject *parent = nullptr);
    ~DictationQueue() override;

    const RecordingQueueState &state() const { return m_queue; }
    // The take handed to the processing, until its run finishes.
    const std::optional<QueuedRecordingSession> &activeSession() const { return m_activeSession; }

    // Queues a finished capture and starts the runner unless it runs.
    void enqueue(QueuedRecordingSession session);
    // Starts the runner unless it runs or nothing waits.
    void runIfWaiting();
    // Queues a failed take again when nothing else is queued or processed; false when busy.
    bool retry(const QueuedRecordingSession &session);
    // Abandons the processed take and drops the waiting ones: their segmentation stops and their
    // targets are cancelled.
    void cancelAll();
    // The typing of every queued take stops and its field takes no further write.
    void stopLiveTyping();
    // The disconnection hint is gone: a runner that waited for it takes its take now.
    void resumeAfterHint();

Q_SIGNALS:
    // The waiting takes, the one in processing or the runner's reservation changed.
    void changed();
    // The take in front was taken for processing; `runStarted` follows.
    void sessionTaken(const QUuid &sessionID);
    // The take in front was handed to the processing with `run`, which reports on it until it
    // finishes.
    void runStarted(talvenor::DictationRun *run);
    // The processing is done with the take in front (the run may still be finishing).
    void processingFinished(const QUuid &sessionID);
    // The runner ended: nothing waits, or a reply run holds the target.
    void drained();
    // Every take was dropped by `cancelAll`.
    void cancelled();

private:
    void start();
    void scheduleStep(const QUuid &taskID);
    void runStep(const QUuid &taskID);
    // Hands the take in front to the processing, unless the hint or a reply holds it back.
    void takeFront(const QUuid &taskID);
    // Whether the history keeps the take from its queuing (a first take to be written into a
    // field; a retry updates the row it already has).
    bool isKeptUntilOutcome(const QueuedRecordingSession &session) const;
    // The processing is done with a kept take: the history lets its audio go unless the
    // outcome saved or held it.
    void release(const QUuid &sessionID);
    void finishProcessing(const QUuid &taskID, const QUuid &sessionID);
    void finishTask(const QUuid &taskID);
    void endRun(const QUuid &sessionID);
    void cancelPendingSegmentation();

    Dependencies m_dependencies;
    RecordingQueueState m_queue;
    std::optional<QUuid> m_taskID;
    bool m_waitsForHint = false;
    std::optional<QueuedRecordingSession> m_activeSession;
    // The takes the history keeps until their processing is done.
    QSet<QUuid> m_keptTakes;
};

} // namespace talvenor
