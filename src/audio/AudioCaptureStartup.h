#pragma once

#include "audio/AudioCaptureSampleQueue.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace talvenor {

// One pending microphone start: runs the start on its own thread, can be waited for and
// cancelled, and undoes the start at most once.
//
// Thread contract: every operation may be called from any thread. `m_mutex` guards the fields
// below it and is never held while the start operation, the clean-up or a wait runs. The start
// operation receives a stop token that `cancel` triggers.
class AudioCaptureStartup {
public:
    using StartOperation = std::function<void(std::stop_token)>; // throws on failure
    using Completion = std::function<void(std::exception_ptr error)>;

    AudioCaptureStartup() = default;
    // Waits for a running start to return.
    ~AudioCaptureStartup();
    AudioCaptureStartup(const AudioCaptureStartup &) = delete;
    AudioCaptureStartup &operator=(const AudioCaptureStartup &) = delete;

    AudioCaptureSampleQueue &samples() { return m_samples; }

    // Starts the operation unless a start exists or the startup was cancelled.
    void begin(StartOperation operation, std::function<void()> cleanup);
    // Blocks until the start finished; rethrows its error, or throws AudioCaptureCancelled when
    // there is no start or the waiter's own token was triggered (which cancels the startup).
    void waitUntilStarted(std::stop_token waiterToken = {});
    // Calls `completion` on the main thread once the start finished (null error on success),
    // unless `context` is gone by then. Call it on the main thread.
    void whenStarted(QObject *context, Completion completion);
    void cancel();
    bool isCancelled() const;
    // Marks the clean-up as done without running it (the recorder already undid the start).
    void markCleanupDone();
    // Blocks until the clean-up has run or was marked done; returns at once when the start
    // never began.
    void waitUntilCleanedUp();

    // The highest finite level seen during this start.
    void raiseRecordedPeak(float level);
    float recordedPeak() const;

private:
    void run(std::stop_token token, const StartOperation &operation);
    void finish(std::exception_ptr error);
    void runCleanupOnce();

    AudioCaptureSampleQueue m_samples;

    mutable std::mutex m_mutex;
    std::condition_variable_any m_finishedCondition;
    bool m_hasTask = false;
    bool m_isFinished = false;
    bool m_isCancelled = false;
    bool m_isCleanedUp = false;
    bool m_isCleanupFinished = false;
    std::exception_ptr m_error;
    std::function<void()> m_cleanup;
    std::vector<std::pair<QPointer<QObject>, Completion>> m_completions;
    float m_recordedPeak = 0.0f;
    std::jthread m_task; // last, so it is joined before the fields it uses go away
};

} // namespace talvenor
