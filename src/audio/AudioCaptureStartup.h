#pragma once

#include "audio/AudioCaptureSampleQueue.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

namespace talvenor {

// One pending microphone start: runs the start on its own thread, can be waited for and
// cancelled, and undoes the start at most once.
//
// Thread contract: every operation may be called from any thread. The state lives in an
// object the start's thread co-owns, so the start can finish (and run its clean-up) after the
// last owner let go; the destructor waits for a running start only on another thread, and on
// the start's own thread (the clean-up dropped the last owner) lets it end by itself. The
// state's mutex is never held while the start operation, the clean-up or a wait runs. The
// start operation receives a stop token that `cancel` triggers.
class AudioCaptureStartup {
public:
    using StartOperation = std::function<void(std::stop_token)>; // throws on failure
    using Completion = std::function<void(std::exception_ptr error)>;

    AudioCaptureStartup();
    ~AudioCaptureStartup();
    AudioCaptureStartup(const AudioCaptureStartup &) = delete;
    AudioCaptureStartup &operator=(const AudioCaptureStartup &) = delete;

    AudioCaptureSampleQueue &samples();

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
    struct State;

    std::shared_ptr<State> m_state;
    std::jthread m_task; // runs with its own reference to the state
};

} // namespace talvenor
