/*
 * Keeps the time of the last successful probe and skips the next probe while that time is recent
 * enough.
 */
#include "audio/MicrophoneAuthorizationCache.h"

namespace talvenor {

MicrophoneAuthorizationCache::MicrophoneAuthorizationCache(std::function<bool()> probe, const Clock &clock,
                                                           std::chrono::milliseconds freshness)
    : m_probe(std::move(probe))
    , m_clock(clock)
    , m_freshness(freshness)
{
}

bool MicrophoneAuthorizationCache::isAuthorized()
{
    {
        std::lock_guard lock(m_lock);
        if (m_authorizedAt && m_clock.monotonicNow() - *m_authorizedAt < m_freshness)
            return true;
    }
    // Read before the probe, so its duration counts as age: after a 300 ms probe, 1700 ms of the
    // default 2000 remain.
    const MonotonicTime probedAt = m_clock.monotonicNow();
    const bool isAuthorized = m_probe();
    std::lock_guard lock(m_lock);
    if (isAuthorized)
        m_authorizedAt = probedAt;
    else
        m_authorizedAt.reset();
    return isAuthorized;
}

void MicrophoneAuthorizationCache::forget()
{
    std::lock_guard lock(m_lock);
    m_authorizedAt.reset();
}

} // namespace talvenor
