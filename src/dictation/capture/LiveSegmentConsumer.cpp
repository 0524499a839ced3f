/*
 * Feeds recognised segments from a stream into live typing, as a coroutine that runs inside the
 * state's delivery task. Each pass awaits one event, locks the weakly held state, extends the
 * recognised text and starts the typing loop if it is idle. When the stream ends, a segment fails
 * or the take is cancelled, it waits for the typing task and only then hides the recovery preview.
 */
#include "dictation/capture/LiveSegmentConsumer.h"

#include "insertion/TextInsertionTarget.h"
#include "segmentation/AccelerationFallbackPolicy.h"
#include "segmentation/AccelerationSession.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/LiveTyping.h"

#include <QScopeGuard>

#include <algorithm>

namespace talvenor {

QCoro::Task<> consumeLiveSegments(QPointer<LiveTyping> liveTyping,
                                  QPointer<AccelerationSession> acceleration,
                                  std::weak_ptr<LiveTranscriptionDeliveryState> state,
                                  std::function<void(const QString &)> log)
{
    if (!acceleration)
        co_return;
    co_await consumeLiveSegmentStream(liveTyping, QPointer<QObject>(acceleration.data()),
                                      acceleration->liveSegments(), std::move(state), std::move(log));
}

QCoro::Task<> consumeLiveSegmentStream(QPointer<LiveTyping> liveTyping, QPointer<QObject> owner,
                                       AccelerationLiveSegmentStream &stream,
                                       std::weak_ptr<LiveTranscriptionDeliveryState> weakState,
                                       std::function<void(const QString &)> log)
{
    std::shared_ptr<SessionTaskHandle> task;
    if (auto state = weakState.lock())
        task = state->deliveryTask;
    if (!task)
        co_return;
    task->begin();
    // Ends the task on each way out, including the co_return inside the loop.
    const auto runEnd = qScopeGuard([task] { task->end(); });

    while (liveTyping && owner) {
        std::optional<AccelerationLiveSegmentEvent> event = co_await stream.next();
        if (!event)
            break;
        // Locked anew for each event and released before the next await, so a waiting reader does
        // not keep the state alive.
        auto state = weakState.lock();
        if (!state || !liveTyping)
            co_return;
        if (task->isCancelled() || state->target->isCancelled())
            break;
        if (event->kind == AccelerationLiveSegmentEvent::Kind::failed) {
            log(QStringLiteral("[LiveTranscription] session=%1 segment=%2 asr_failed=%3")
                    .arg(state->target->logId())
                    .arg(event->segment.index + 1)
                    .arg(event->error ? accelerationFallback::typeName(*event->error) : QStringLiteral("unknown")));
            break;
        }
        state->recognizedText = LiveTranscriptionDeliveryState::joinRecognized(state->recognizedText, event->text);
        // The mark never moves back: after segment ends of 16000 and 12000 it stays at 16000.
        state->recognizedSamples = std::max(state->recognizedSamples, event->segment.end);
        liveTyping->followRecognizedText(*state);
        // A running loop picks the new text up by itself.
        if (!state->recoveryTask->isRunning() && !state->stopped)
            liveTyping->startDelivery(state);
    }

    // Only the task handle is held across the wait; the state is locked again afterwards, as it
    // may have gone meanwhile.
    std::shared_ptr<SessionTaskHandle> typing;
    if (auto state = weakState.lock())
        typing = state->recoveryTask;
    if (!typing)
        co_return;
    co_await typing->finished();
    auto state = weakState.lock();
    if (state && liveTyping && !state->writeBlocked)
        liveTyping->hideRecoveryPreview(*state);
}

} // namespace talvenor
