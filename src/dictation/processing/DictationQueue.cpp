#include "dictation/processing/DictationQueue.h"

#include "dictation/processing/QueuedSessionProcessor.h"
#include "dictation/take/DictationRun.h"
#include "dictation/take/DictationStatus.h"
#include "insertion/TextInsertionTarget.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/RecordingCapturePreparation.h"
#include "dictation/take/TextResultState.h"
#include "history/HistoryStore.h"

#include <QPointer>
#include <QTimer>

namespace talvenor {

DictationQueue::DictationQueue(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

DictationQueue::~DictationQueue()
{
    if (m_activeSession)
        m_dependencies.processor.cancel();
    cancelPendingSegmentation();
}

void DictationQueue::enqueue(QueuedRecordingSession session)
{
    if (isKeptUntilOutcome(session)) {
        m_keptTakes.insert(session.id);
        m_dependencies.history->keepUnfinishedTake(UnfinishedTake{
            session.id, session.audio, session.duration,
            session.sourceContext ? std::optional(session.sourceContext->appName) : std::nullopt});
    }
    m_queue.pendingSessions.push_back(std::move(session));
    start();
    Q_EMIT changed();
}

void DictationQueue::runIfWaiting()
{
    if (!m_queue.pendingSessions.empty())
        start();
}

bool DictationQueue::retry(const QueuedRecordingSession &session)
{
    if (m_taskID || !m_queue.isIdle())
        return false;
    m_queue.pendingSessions.push_back(session);
    start();
    Q_EMIT changed();
    return true;
}

void DictationQueue::start()
{
    if (m_taskID)
        return; // the running loop finds the new take
    m_queue.hasReservedProcessingSlot = true;
    const QUuid taskID = QUuid::createUuid();
    m_taskID = taskID;
    scheduleStep(taskID);
}

void DictationQueue::scheduleStep(const QUuid &taskID)
{
    QTimer::singleShot(0, this, [this, taskID] { runStep(taskID); });
}

void DictationQueue::runStep(const QUuid &taskID)
{
    if (m_taskID != taskID)
        return; // cancelled or replaced: the queue belongs to another runner now
    if (m_queue.pendingSessions.empty() || !m_keptTakes.contains(m_queue.pendingSessions.front().id) ||
        m_queue.pendingSessions.front().accelerationID) {
        // Not kept; or cut into segments as it was captured: its requests left then, its audio
        // journalled as it came, and waiting for its copy would hold up only its answer.
        takeFront(taskID);
        return;
    }
    // The take's first request leaves only once its audio is on disk.
    QPointer<DictationQueue> self(this);
    m_dependencies.history->whenTakesKept([self, taskID] {
        if (self && self->m_taskID == taskID)
            self->takeFront(taskID);
    });
}

bool DictationQueue::isKeptUntilOutcome(const QueuedRecordingSession &session) const
{
    return m_dependencies.history && session.delivery == RecordingSessionDelivery::automatic &&
           !session.historyRecordingID && !session.audio.empty();
}

void DictationQueue::release(const QUuid &sessionID)
{
    if (m_keptTakes.remove(sessionID))
        m_dependencies.history->releaseUnfinishedTake(sessionID);
}

void DictationQueue::takeFront(const QUuid &taskID)
{
    if (m_dependencies.status.isShowingCaptureInterruptionHint()) {
        // Processing never overlaps the disconnection hint; its end resumes the loop.
        m_waitsForHint = true;
        return;
    }
    if (m_dependencies.results.replyAssistantOwnsTarget || m_queue.pendingSessions.empty()) {
        finishTask(taskID);
        return;
    }
    QueuedRecordingSession session = std::move(m_queue.pendingSessions.front());
    m_queue.pendingSessions.pop_front();
    const QUuid sessionID = session.id;
    m_queue.activeProcessingSessionID = sessionID;
    m_activeSession = session;
    Q_EMIT changed();
    Q_EMIT sessionTaken(sessionID);

    auto run = std::make_shared<DictationRun>(std::move(session), m_dependencies.status);
    connect(run.get(), &DictationRun::finished, this, [this, sessionID] { endRun(sessionID); });
    Q_EMIT runStarted(run.get());
    QPointer<DictationQueue> self(this);
    m_dependencies.processor.process(std::move(run), [self, taskID, sessionID] {
        if (self)
            self->finishProcessing(taskID, sessionID);
    });
}

void DictationQueue::endRun(const QUuid &sessionID)
{
    if (m_activeSession && m_activeSession->id == sessionID)
        m_activeSession.reset();
}

void DictationQueue::finishProcessing(const QUuid &taskID, const QUuid &sessionID)
{
    // Its outcome has saved or held the take by now; otherwise it was not to be kept.
    release(sessionID);
    endRun(sessionID);
    Q_EMIT processingFinished(sessionID);
    if (m_taskID != taskID)
        return;
    m_queue.activeProcessingSessionID.reset();
    m_queue.hasReservedProcessingSlot = false;
    Q_EMIT changed();
    scheduleStep(taskID);
}

void DictationQueue::finishTask(const QUuid &taskID)
{
    if (m_taskID != taskID)
        return;
    m_taskID.reset();
    m_waitsForHint = false;
    m_queue.activeProcessingSessionID.reset();
    m_queue.hasReservedProcessingSlot = false;
    Q_EMIT changed();
    Q_EMIT drained();
}

void DictationQueue::resumeAfterHint()
{
    if (std::exchange(m_waitsForHint, false) && m_taskID)
        scheduleStep(*m_taskID);
}

void DictationQueue::cancelAll()
{
    // The runner finds a foreign id and leaves everything alone.
    m_taskID.reset();
    m_waitsForHint = false;
    // The processing stops the segmentation session of the take it holds; the waiting ones are
    // stopped and let go here, so none of them keeps sending its segments.
    if (m_activeSession)
        m_dependencies.processor.cancel();
    cancelPendingSegmentation();
    if (m_activeSession) {
        if (m_activeSession->insertionTarget)
            m_activeSession->insertionTarget->cancel();
        m_activeSession.reset();
    }
    for (const QueuedRecordingSession &session : m_queue.pendingSessions) {
        if (session.insertionTarget)
            session.insertionTarget->cancel();
    }
    // The processing, told to stop, ends without an outcome; none of these takes gets one.
    for (const QUuid &sessionID : std::exchange(m_keptTakes, {}))
        m_dependencies.history->releaseUnfinishedTake(sessionID);
    m_queue.pendingSessions.clear();
    m_queue.activeProcessingSessionID.reset();
    m_queue.hasReservedProcessingSlot = false;
    Q_EMIT changed();
    Q_EMIT cancelled();
}

void DictationQueue::stopLiveTyping()
{
    for (const QueuedRecordingSession &session : m_queue.pendingSessions) {
        if (session.liveDelivery)
            session.liveDelivery->stopAndBlock();
    }
    if (m_activeSession && m_activeSession->liveDelivery)
        m_activeSession->liveDelivery->stopAndBlock();
}

void DictationQueue::cancelPendingSegmentation()
{
    if (!m_dependencies.preparation)
        return;
    for (const QueuedRecordingSession &session : m_queue.pendingSessions) {
        // Only the session: the take was kept when it was queued, and its keeping ends apart.
        if (session.accelerationID)
            m_dependencies.preparation->cancel(session.accelerationID, std::nullopt);
    }
}

} // namespace talvenor
