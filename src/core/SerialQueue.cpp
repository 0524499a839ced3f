/*
 * Hands work from any caller to one thread through a deque under a mutex. One condition variable
 * serves both directions: async() wakes the thread for a new item, and the thread wakes
 * waitUntilIdle() after each item.
 */
#include "core/SerialQueue.h"

#include "platform/CurrentThreadName.h"

namespace talvenor {

SerialQueue::SerialQueue(QString threadName)
    : m_threadName(std::move(threadName))
    , m_thread([this](std::stop_token token) { run(token); })
{
}

SerialQueue::~SerialQueue()
{
    finish();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_isFinishing)
            return;
        m_items.push_back(std::move(work));
    }
    m_changed.notify_all();
}

void SerialQueue::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_isFinishing = true;
    }
    waitUntilIdle();
    m_thread.request_stop();
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_items.empty() && !m_isRunningItem; });
}

void SerialQueue::run(std::stop_token token)
{
    if (!m_threadName.isEmpty())
        setCurrentThreadName(m_threadName);
    std::unique_lock lock(m_mutex);
    for (;;) {
        // After a stop request this still returns true while items remain, so the loop ends only
        // on an empty deque.
        if (!m_changed.wait(lock, token, [this] { return !m_items.empty(); }))
            return;
        std::function<void()> work = std::move(m_items.front());
        m_items.pop_front();
        // Set under the same lock as the pop; otherwise waitUntilIdle() could see an empty deque
        // before the item has run.
        m_isRunningItem = true;
        lock.unlock();
        work();
        work = nullptr; // whatever it held goes away on this thread
        lock.lock();
        m_isRunningItem = false;
        m_changed.notify_all();
    }
}

} // namespace talvenor
