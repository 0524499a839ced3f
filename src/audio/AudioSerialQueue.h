#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace talvenor {

// Runs work items one after another on a thread of its own, in the order they were added.
// Any thread may add work; the destructor finishes what was added and stops.
class AudioSerialQueue {
public:
    AudioSerialQueue();
    ~AudioSerialQueue();
    AudioSerialQueue(const AudioSerialQueue &) = delete;
    AudioSerialQueue &operator=(const AudioSerialQueue &) = delete;

    void async(std::function<void()> work);
    // Blocks until every item added so far has run.
    void waitUntilIdle();

private:
    void run(std::stop_token token);

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<std::function<void()>> m_items; // guarded by m_mutex
    bool m_isRunningItem = false;              // guarded by m_mutex
    std::jthread m_thread;                     // last: joined before the fields it uses go away
};

} // namespace talvenor
