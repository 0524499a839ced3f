#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace talvenor {

// Runs work items one after another on a thread of its own, in the order they were added, and
// lets each item's captures go on that thread. Any thread may add work; finish() (or the
// destructor) runs what was added and ends the thread. Nothing crosses through Qt's event queue,
// so ThreadSanitizer sees every hand-over (the distribution's Qt is not built with it).
class SerialQueue {
public:
    // `threadName` names the thread for debuggers and process tools; empty leaves it unnamed.
    explicit SerialQueue(QString threadName = {});
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // Dropped, on the caller's thread, once finish() has begun.
    void async(std::function<void()> work);
    // Blocks until every item added so far has run. Not from an item of this queue.
    void waitUntilIdle();
    // Runs every item added so far, then ends the thread and waits for it: nothing runs on it
    // once this returns. Later calls return at once. Not from an item of this queue.
    void finish();

private:
    void run(std::stop_token token);

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<std::function<void()>> m_items; // guarded by m_mutex
    bool m_isRunningItem = false;              // guarded by m_mutex
    bool m_isFinishing = false;                // guarded by m_mutex
    const QString m_threadName;
    std::jthread m_thread; // last: joined before the fields it uses go away
};

} // namespace talvenor
