/*
 * A locked flag and a queue of callbacks, both under one mutex, decide who may go on. A caller
 * that finds the flag set leaves a callback, so each acquisition must be matched by one release()
 * or the queue stalls.
 */
#include "audio/AudioRecordingStartupGate.h"

#include <condition_variable>

namespace talvenor {

bool AudioRecordingStartupGate::acquireOrEnqueue(Continuation resume)
{
    std::lock_guard lock(m_mutex);
    if (!m_isLocked) {
        m_isLocked = true;
        return true;
    }
    m_waiters.push_back(std::move(resume));
    return false;
}

void AudioRecordingStartupGate::acquireBlocking()
{
    std::mutex mutex;
    std::condition_variable handedOver;
    bool holds = false;
    if (acquireOrEnqueue([&] {
            std::lock_guard lock(mutex);
            holds = true;
            // Notified under the lock, so the waiter cannot return and destroy this condition
            // variable first.
            handedOver.notify_one();
        }))
        return;
    std::unique_lock lock(mutex);
    handedOver.wait(lock, [&] { return holds; });
}

void AudioRecordingStartupGate::release()
{
    Continuation next;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiters.empty()) {
            m_isLocked = false;
            return;
        }
        // The gate stays locked: it passes directly to the resumed waiter.
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    // Called with the mutex free, because the continuation may itself call release().
    next();
}

bool AudioRecordingStartupGate::isLocked() const
{
    std::lock_guard lock(m_mutex);
    return m_isLocked;
}

int AudioRecordingStartupGate::waiterCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_waiters.size());
}

} // namespace talvenor
