/*
 * Holds a running countdown as a deadline and a paused one as a remaining time, with the caller
 * supplying the clock.
 */
#include "overlay/FailedDismissalCountdown.h"

#include <algorithm>

namespace talvenor {

void FailedDismissalCountdown::start(Duration duration, MonotonicTime now)
{
    m_remaining = duration;
    m_deadline = now + duration;
}

void FailedDismissalCountdown::cancel()
{
    m_remaining = {};
    m_deadline.reset();
}

void FailedDismissalCountdown::pause(MonotonicTime now)
{
    if (!m_deadline)
        return;
    // Started for 5 s at 10 s and paused at 12 s, it keeps 3 s; past the deadline it keeps zero.
    m_remaining = std::max(Duration{}, *m_deadline - now);
    m_deadline.reset();
}

std::optional<FailedDismissalCountdown::Duration> FailedDismissalCountdown::resume(MonotonicTime now)
{
    if (m_remaining <= Duration{}) {
        m_deadline.reset();
        return std::nullopt;
    }
    m_deadline = now + m_remaining;
    return m_remaining;
}

} // namespace talvenor
