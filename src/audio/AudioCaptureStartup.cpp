/*
 * Runs one start operation on its own thread and settles who reports its result and who undoes it.
 * begin() launches State::run(), which ends in State::finish(); that wakes blocked waiters and
 * posts the stored completions to the main thread. The flags in State, all under one mutex, decide
 * which party runs the clean-up: a failing run, a finish that finds a cancel, or a cancel that
 * finds a finished start. markCleanupDone() discards it instead.
 */
#include "audio/AudioCaptureStartup.h"

#include "audio/AudioRecordingStartupError.h"
#include "core/MainThreadQueue.h"


#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace talvenor {

struct AudioCaptureStartup::State {
    AudioCaptureSampleQueue samples;

    mutable std::mutex mutex;
    // The `_any` variant is needed for the wait that a stop token can interrupt.
    std::condition_variable_any finishedCondition;
    bool hasTask = false; // guarded by mutex, as the rest
    bool isFinished = false;
    bool isCancelled = false;
    // Set when the clean-up is taken or discarded; isCleanupFinished follows once it has returned,
    // and waitUntilCleanedUp() waits for that one.
    bool isCleanedUp = false;
    bool isCleanupFinished = false;
    std::exception_ptr error;
    std::function<void()> cleanup;
    std::vector<std::pair<QPointer<QObject>, Completion>> completions;
    float recordedPeak = 0.0f;

    void run(std::stop_token token, const StartOperation &operation);
    void finish(std::exception_ptr failure);
    void runCleanupOnce();
};

AudioCaptureStartup::AudioCaptureStartup()
    : m_state(std::make_shared<State>())
{
}

// Joining requests no stop, so without an earlier cancel() this waits for the operation to end by
// itself.
AudioCaptureStartup::~AudioCaptureStartup()
{
    if (!m_task.joinable())
        return;
    // The clean-up that dropped the last owner runs on the start's own thread, which cannot
    // join itself; it holds the state and ends on its own.
    if (m_task.get_id() == std::this_thread::get_id())
        m_task.detach();
    else
        m_task.join();
}

AudioCaptureSampleQueue &AudioCaptureStartup::samples()
{
    return m_state->samples;
}

void AudioCaptureStartup::begin(StartOperation operation, std::function<void()> cleanup)
{
    // The thread is created under the mutex, so a concurrent cancel() never sees hasTask set while
    // m_task is still empty. A refused call drops both functions without running them.
    std::lock_guard lock(m_state->mutex);
    if (m_state->hasTask || m_state->isCancelled)
        return;
    m_state->cleanup = std::move(cleanup);
    m_state->hasTask = true;
    m_task = std::jthread([state = m_state, operation = std::move(operation)](std::stop_token token) {
        state->run(token, operation);
    });
}

void AudioCaptureStartup::State::run(std::stop_token token, const StartOperation &operation)
{
    // The order matters: waiters wake in finish(), after the queue is closed and the start undone,
    // so they never meet a half-undone start.
    auto failWith = [this](std::exception_ptr failure) {
        samples.close();
        runCleanupOnce();
        finish(std::move(failure));
    };
    if (token.stop_requested())
        return failWith(std::make_exception_ptr(AudioCaptureCancelled()));
    try {
        operation(token);
    } catch (...) {
        return failWith(std::current_exception());
    }
    // An operation that ignored the stop and returned normally still counts as cancelled. A cancel
    // arriving after this check is picked up by finish().
    if (token.stop_requested())
        return failWith(std::make_exception_ptr(AudioCaptureCancelled()));
    finish(nullptr);
}

void AudioCaptureStartup::State::finish(std::exception_ptr failure)
{
    bool wasCancelled = false;
    std::vector<std::pair<QPointer<QObject>, Completion>> finishedCompletions;
    {
        std::lock_guard lock(mutex);
        isFinished = true;
        error = failure;
        // Read in the same lock hold that sets isFinished. cancel() sets its flag and reads
        // isFinished under the same mutex, so whichever comes second sees the other and runs the
        // clean-up.
        wasCancelled = isCancelled;
        // whenStarted() either stored its completion before this swap or finds isFinished set, so
        // none is lost or called twice.
        finishedCompletions.swap(completions);
    }
    finishedCondition.notify_all();
    // A cancel that came while the start ran undoes it only now, so start and undo never overlap.
    if (wasCancelled)
        runCleanupOnce();
    // The guards were made on the main thread and are only read and dropped there: a QPointer
    // must not be checked on this thread while its object may be deleted on the main thread.
    if (!finishedCompletions.empty()) {
        MainThreadQueue::shared().post([finishedCompletions = std::move(finishedCompletions), failure] {
            for (const auto &[context, completion] : finishedCompletions) {
                if (context)
                    completion(failure);
            }
        });
    }
}

void AudioCaptureStartup::waitUntilStarted(std::stop_token waiterToken)
{
    State &state = *m_state;
    std::unique_lock lock(state.mutex);
    if (!state.hasTask)
        throw AudioCaptureCancelled();
    const bool finished = state.finishedCondition.wait(lock, waiterToken, [&state] { return state.isFinished; });
    if (!finished) {
        // cancel() takes this non-recursive mutex itself, so it must be free. The second wait
        // ignores the waiter's token, because the start's thread still has to wind down.
        lock.unlock();
        cancel();
        lock.lock();
        state.finishedCondition.wait(lock, [&state] { return state.isFinished; });
    }
    if (state.error)
        std::rethrow_exception(state.error);
    if (waiterToken.stop_requested())
        throw AudioCaptureCancelled();
}

void AudioCaptureStartup::whenStarted(QObject *context, Completion completion)
{
    std::exception_ptr error;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->hasTask) {
            error = std::make_exception_ptr(AudioCaptureCancelled());
        } else if (!m_state->isFinished) {
            m_state->completions.emplace_back(context, std::move(completion));
            return;
        } else {
            error = m_state->error;
        }
    }
    // Posted even when the result is already known, so the completion never runs inside this call.
    MainThreadQueue::shared().post(context, [completion = std::move(completion), error] { completion(error); });
}

void AudioCaptureStartup::cancel()
{
    m_state->samples.close();
    bool finishedAlready = false;
    {
        std::lock_guard lock(m_state->mutex);
        // Set even when nothing has begun, which makes a later begin() refuse.
        m_state->isCancelled = true;
        if (!m_state->hasTask)
            return;
        // Stop callbacks registered by the operation run inside this call with the mutex held, so
        // they must not call methods of this class that lock it.
        m_task.request_stop();
        finishedAlready = m_state->isFinished;
    }
    if (finishedAlready)
        m_state->runCleanupOnce();
}

void AudioCaptureStartup::State::runCleanupOnce()
{
    std::function<void()> taken;
    {
        std::lock_guard lock(mutex);
        // Only the caller that takes the clean-up marks it finished, once it has returned.
        if (isCleanedUp)
            return;
        // Moved out so that the clean-up runs without the mutex and may call back into this
        // object. A caller that finds it already taken returns at once, possibly while it is still
        // running.
        taken = std::move(cleanup);
        isCleanedUp = true;
        cleanup = nullptr;
    }
    if (taken)
        taken();
    {
        std::lock_guard lock(mutex);
        isCleanupFinished = true;
    }
    finishedCondition.notify_all();
}

bool AudioCaptureStartup::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->isCancelled;
}

void AudioCaptureStartup::markCleanupDone()
{
    // Declared outside the lock scope so that whatever the clean-up captured is destroyed after
    // the mutex is released.
    std::function<void()> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->isCleanedUp)
            return;
        m_state->isCleanedUp = true;
        m_state->isCleanupFinished = true;
        dropped = std::move(m_state->cleanup);
        m_state->cleanup = nullptr;
    }
    m_state->finishedCondition.notify_all();
}

// After a successful start this blocks until cancel() or markCleanupDone() is called. Calling it
// from within the clean-up would deadlock.
void AudioCaptureStartup::waitUntilCleanedUp()
{
    State &state = *m_state;
    std::unique_lock lock(state.mutex);
    if (!state.hasTask)
        return;
    state.finishedCondition.wait(lock, [&state] { return state.isCleanupFinished; });
}

void AudioCaptureStartup::raiseRecordedPeak(float level)
{
    std::lock_guard lock(m_state->mutex);
    // Levels 0.2, 0.5, NaN and 0.3 leave 0.5; an infinite level would otherwise stick as the peak.
    if (std::isfinite(level) && level > m_state->recordedPeak)
        m_state->recordedPeak = level;
}

float AudioCaptureStartup::recordedPeak() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->recordedPeak;
}

} // namespace talvenor
