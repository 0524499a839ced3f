/*
 * Measures how long a capture takes to receive its first buffer, as differences between monotonic
 * clock readings in seconds.
 */
#include "audio/AudioCaptureStartupTiming.h"

#include "platform/Clock.h"

#include <chrono>

namespace talvenor {

double captureUptimeSeconds(const Clock &clock)
{
    return std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count();
}

void AudioCaptureStartupTiming::begin(double beganAt)
{
    std::lock_guard lock(m_lock);
    m_beganAt = beganAt;
    m_firstInputBufferAt.reset();
}

// m_beganAt stays, so a retry's delay still counts from the original start.
void AudioCaptureStartupTiming::forgetFirstInputBuffer()
{
    std::lock_guard lock(m_lock);
    m_firstInputBufferAt.reset();
}

// Begun at 10.0, a buffer at 10.25 returns 0.25 and the next returns nothing.
std::optional<double> AudioCaptureStartupTiming::markFirstInputBuffer(double now)
{
    std::lock_guard lock(m_lock);
    if (m_firstInputBufferAt)
        return std::nullopt;
    m_firstInputBufferAt = now;
    return now - m_beganAt;
}

double AudioCaptureStartupTiming::secondsSinceBegin(double now) const
{
    std::lock_guard lock(m_lock);
    return now - m_beganAt;
}

} // namespace talvenor
