/*
 * A thread waits for the destructor's signal and ends the whole process with code 3 if the limit
 * passes first.
 */
#include "support/DesktopWatchdog.h"

#include <cstdio>
#include <cstdlib>

namespace talvenor::testing {

DesktopWatchdog::DesktopWatchdog(std::chrono::seconds limit, std::string what)
{
    m_thread = std::thread([this, limit, what = std::move(what)] {
        std::unique_lock lock(m_mutex);
        // The predicate covers a scope left before this wait began, as well as spurious wake-ups.
        if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
            std::fprintf(stderr, "watchdog: %s (no progress in %lld s)\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            // Runs no destructors or exit handlers, which could themselves block; stderr is
            // therefore flushed by hand above.
            std::_Exit(3);
        }
    });
}

DesktopWatchdog::~DesktopWatchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}

} // namespace talvenor::testing
