#pragma once

#include <coroutine>
#include <deque>
#include <functional>
#include <mutex>

namespace talvenor {

// Lets one microphone start attempt (or engine preparation) run at a time in the whole
// program; the composition root makes the one gate and hands it to the recorder pool. Release hands the gate straight to the longest waiter, so no newcomer can slip in
// between, and waiters are served in arrival order.
//
// Thread contract: every operation may be called from any thread; the internal mutex makes
// them serial. A waiter's continuation runs on the thread that released the gate to it,
// outside the mutex.
class AudioRecordingStartupGate {
public:
    using Continuation = std::function<void()>;

    AudioRecordingStartupGate() = default;
    AudioRecordingStartupGate(const AudioRecordingStartupGate &) = delete;
    AudioRecordingStartupGate &operator=(const AudioRecordingStartupGate &) = delete;

    // True when the caller holds the gate now (`resume` is dropped); otherwise `resume` is
    // queued and runs once the gate has passed to this caller.
    bool acquireOrEnqueue(Continuation resume);
    // Blocks the calling thread until it holds the gate.
    void acquireBlocking();
    // Hands the gate to the first waiter, or frees it.
    void release();

    // `co_await gate.acquire();` in a coroutine.
    struct Acquisition {
        AudioRecordingStartupGate &gate;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            return !gate.acquireOrEnqueue([handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };
    Acquisition acquire() { return Acquisition{*this}; }

    bool isLocked() const;
    int waiterCount() const;

private:
    mutable std::mutex m_mutex;
    bool m_isLocked = false;                // guarded by m_mutex
    std::deque<Continuation> m_waiters;     // guarded by m_mutex
};

// Holds the gate for a scope and releases it on every way out (return, exception).
class AudioRecordingStartupGateHolder {
public:
    explicit AudioRecordingStartupGateHolder(AudioRecordingStartupGate &gate, bool alreadyAcquired = false)
        : m_gate(gate)
    {
        if (!alreadyAcquired)
            m_gate.acquireBlocking();
    }
    ~AudioRecordingStartupGateHolder() { m_gate.release(); }
    AudioRecordingStartupGateHolder(const AudioRecordingStartupGateHolder &) = delete;
    AudioRecordingStartupGateHolder &operator=(const AudioRecordingStartupGateHolder &) = delete;

private:
    AudioRecordingStartupGate &m_gate;
};

} // namespace talvenor
