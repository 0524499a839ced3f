/*
 * Forwards each report about one take as a signal until the take is finished. Every reporting
 * method checks the same flag first, so a late report from processing that is still winding down
 * is dropped silently. Nothing here enforces an order among the reports before that point.
 */
#include "dictation/take/DictationRun.h"

#include "session/LiveTranscriptionDeliveryState.h"

namespace talvenor {

DictationRun::DictationRun(QueuedRecordingSession session, const DictationStatus &status, QObject *parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_status(status)
{
}

void DictationRun::beginWait(bool waitsOnLanguageModel)
{
    if (!m_isFinished)
        Q_EMIT waitBegan(waitsOnLanguageModel);
}

void DictationRun::reachStage(QualityWaitStage stage)
{
    if (!m_isFinished)
        Q_EMIT stageReached(stage);
}

void DictationRun::startStreaming()
{
    if (!m_isFinished)
        Q_EMIT streamingStarted();
}

void DictationRun::receiveAnswerPiece()
{
    if (!m_isFinished)
        Q_EMIT answerPieceReceived();
}

void DictationRun::completeProcessing()
{
    if (!m_isFinished)
        Q_EMIT processingCompleted();
}

void DictationRun::startLiveDelivery(const std::shared_ptr<LiveTranscriptionDeliveryState> &state)
{
    if (!m_isFinished)
        Q_EMIT liveDeliveryStarted(state);
}

void DictationRun::recognizeTranscript(const QUuid &targetID, const QString &transcript)
{
    if (!m_isFinished)
        Q_EMIT transcriptRecognized(targetID, transcript);
}

void DictationRun::conclude(const DictationRunOutcome &outcome)
{
    if (!m_isFinished)
        Q_EMIT concluded(outcome);
}

void DictationRun::finish()
{
    // The flag is set before the signal goes out, so a listener that calls back into this run,
    // even finish() itself, emits nothing more.
    if (std::exchange(m_isFinished, true))
        return;
    Q_EMIT finished();
}

} // namespace talvenor
