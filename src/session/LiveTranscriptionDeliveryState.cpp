/*
 * Types recognised text into a target through a coroutine that compares what was recognised with
 * what was delivered. A pass takes a snapshot, writes the missing part, records the outcome and
 * goes round again until nothing is left, a write fails for good or the task is cancelled. The
 * state can change or vanish at every wait, so the loop works on copies and locks its weak pointer
 * again afterwards. The static helpers join segments and count in grapheme clusters, the unit in
 * which progress is measured.
 */
#include "session/LiveTranscriptionDeliveryState.h"

#include "core/Graphemes.h"
#include "insertion/TextInserter.h"
#include "insertion/TextInsertionTarget.h"

#include <QCoro/QCoroSignal>

#include <QScopeGuard>

#include <algorithm>

namespace talvenor {

LiveTranscriptionDeliveryState::LiveTranscriptionDeliveryState(std::shared_ptr<TextInsertionTarget> target,
                                                               bool reduceMotion, bool characterByCharacterEnabled)
    : target(std::move(target))
    , reduceMotion(reduceMotion)
    , characterByCharacterEnabled(characterByCharacterEnabled)
{
}

LiveTranscriptionDeliveryState::~LiveTranscriptionDeliveryState()
{
    // The loop shares ownership of its handle and may still be suspended when this object goes;
    // the cancellation is what it finds when it resumes.
    recoveryTask->cancel();
    deliveryTask->cancel();
}

QString LiveTranscriptionDeliveryState::joinRecognized(const QString &recognized, const QString &segmentText)
{
    const QString addition = segmentText.trimmed();
    if (addition.isEmpty())
        return recognized;
    if (recognized.isEmpty())
        return addition;
    // Only ASCII matters here, and no half of a surrogate pair is ASCII.
    const char16_t last = recognized.back().unicode();
    // "Hello" and " world " give "Hello world", "Hello" and ", yes" give "Hello, yes", and "你好"
    // followed by "world" is joined without a space.
    const char16_t first = addition.front().unicode();
    const bool separates = last < 128 && first < 128 && !QChar::isPunct(first);
    return separates ? recognized + QLatin1Char(' ') + addition : recognized + addition;
}

QString LiveTranscriptionDeliveryState::dropCharacters(const QString &text, qsizetype count)
{
    // prefix counts clusters while size counts UTF-16 units. For "e", a combining accent and "x",
    // a count of 1 skips two units and leaves "x".
    return text.mid(graphemes::prefix(text, count).size());
}

qsizetype LiveTranscriptionDeliveryState::characterCount(const QString &text)
{
    return graphemes::count(text);
}

void LiveTranscriptionDeliveryState::stopAndBlock()
{
    // A write already in flight is not undone: if it succeeds, the loop still records it in
    // deliveredText and then leaves at the top of its next pass.
    stopped = true;
    writeBlocked = true;
    recoveryTask->cancel();
}

void LiveTranscriptionDeliveryState::startDelivery(TextInserter &inserter, Clock &clock, std::function<void()> onRetry,
                                                   std::function<void()> onIdle)
{
    // A running loop needs no second start, since it reads recognizedText afresh on every pass.
    // Once it has gone idle it is over, and new text needs a new call.
    if (recoveryTask->isRunning() || stopped)
        return;
    // Must come before the loop: the coroutine runs at once up to its first wait and may even
    // finish, and end its run, inside this call.
    recoveryTask->begin();
    runTypingLoop(weak_from_this(), recoveryTask, inserter, clock, std::move(onRetry), std::move(onIdle));
}

QCoro::Task<> LiveTranscriptionDeliveryState::runTypingLoop(std::weak_ptr<LiveTranscriptionDeliveryState> weakState,
                                                            std::shared_ptr<SessionTaskHandle> task,
                                                            TextInserter &inserter, Clock &clock,
                                                            std::function<void()> onRetry,
                                                            std::function<void()> onIdle)
{
    // Ends the task's run however the loop leaves.
    const auto runEnd = qScopeGuard([task] { task->end(); });
    std::chrono::milliseconds backoff = kFirstRetryDelay;
    for (;;) {
        std::shared_ptr<TextInsertionTarget> target;
        QString snapshot;
        std::int64_t snapshotSamples = 0;
        QString rest;
        QString chunk;
        {
            // This strong reference lives just for the block, so a slow write does not keep the
            // state alive.
            auto state = weakState.lock();
            if (!state || task->isCancelled() || !state->target || state->target->isCancelled() || state->stopped)
                co_return;
            target = state->target;
            snapshot = state->recognizedText;
            snapshotSamples = state->recognizedSamples;
            // The rest is found by length, not by comparing texts: with 3 characters delivered and
            // 5 recognised, the last 2 remain. A change within the first 3 is not typed again.
            rest = dropCharacters(snapshot, characterCount(state->deliveredText));
            if (rest.isEmpty()) {
                // The run has not ended yet at this point, so a startDelivery called from within
                // onIdle returns without starting anything.
                onIdle();
                co_return;
            }
            const bool wholeRest = state->reduceMotion || !state->characterByCharacterEnabled;
            chunk = wholeRest ? rest : graphemes::prefix(rest, 1);
        }

        InsertionResult result = co_await inserter.insert(chunk, target, false, true, TextInsertionIntent::automatic);
        // A single Character the field refused may be part of a sequence it only takes whole.
        if (result == InsertionResult::notInserted && characterCount(chunk) == 1 && !target->isCancelled()
            && !task->isCancelled()) {
            // Overwriting chunk makes the bookkeeping below add everything the second write sent,
            // not just the refused character.
            chunk = rest;
            result = co_await inserter.insert(chunk, target, false, true, TextInsertionIntent::automatic);
        }

        auto state = weakState.lock();
        if (!state)
            co_return;
        if (result == InsertionResult::verified || result == InsertionResult::provisional) {
            if (state->deliveredText != snapshot)
                state->deliveredText += chunk;
            // The comparison is with the snapshot because more text may have arrived during the
            // write. With snapshot "abc", delivering "ab" leaves committedSamples alone; the
            // following "c" moves it to the samples of "abc".
            if (state->deliveredText == snapshot)
                state->committedSamples = snapshotSamples;
            state->insertionState =
                result == InsertionResult::verified ? InsertionState::verified : InsertionState::provisional;
            backoff = kFirstRetryDelay;
            continue;
        }

        // Has to run before the deadline is tested, because the callback may set recoveryDeadline
        // on this very failure.
        onRetry();
        // The deadline is tested just after a failure, so a pause begun 1 ms before it still leads
        // to one more write.
        const bool retries = result == InsertionResult::retryable
                             && (!state->recoveryDeadline || clock.monotonicNow() < *state->recoveryDeadline);
        if (!retries) {
            state->stopped = true;
            state->writeBlocked = true;
            state->uncertain = result == InsertionResult::eventsSentUnverified || result == InsertionResult::uncertain;
            co_return;
        }
        // Held through the pause, this reference would delay the destructor, and with it the
        // cancellation.
        state.reset();

        // A cancellation ends the pause at once.
        const std::unique_ptr<ClockTimer> pause = clock.createTimer();
        ClockTimer *timer = pause.get();
        // With the timer as context, the connection disappears together with the timer, so
        // repeated retries do not pile up connections on the task.
        QObject::connect(task.get(), &SessionTaskHandle::cancelRequested, timer, [timer] {
            timer->stop();
            Q_EMIT timer->timedOut();
        });
        timer->start(backoff);
        co_await qCoro(timer, &ClockTimer::timedOut);
        if (task->isCancelled())
            co_return;
        backoff = std::min(backoff * 2, kLongestRetryDelay);
    }
}

} // namespace talvenor
