#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace talvenor::testing {

// Ends the test program with a message when the scope is not left in time, so that a call
// that blocks for good fails the case within a known time instead of hanging the run.
class DesktopWatchdog {
public:
    DesktopWatchdog(std::chrono::seconds limit, std::string what);
    ~DesktopWatchdog();
    DesktopWatchdog(const DesktopWatchdog &) = delete;
    DesktopWatchdog &operator=(const DesktopWatchdog &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace talvenor::testing
