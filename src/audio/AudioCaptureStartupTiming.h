#pragma once

#include <mutex>
#include <optional>

namespace talvenor {

class Clock;

// Seconds on the capture path's uptime scale (the environment clock's monotonic time); the
// intent time of AudioRecordingStartupMetrics must be on it.
double captureUptimeSeconds(const Clock &clock);

// The start of one capture on the capture uptime scale and the arrival of its first input
// buffer, for the "[StartupLatency]" figures.
//
// Thread contract: any thread (the start's thread begins it, the audio thread marks the first
// buffer); the one lock is held only for the update.
class AudioCaptureStartupTiming {
public:
    // A new start at `beganAt`; no first buffer yet.
    void begin(double beganAt);
    // A new attempt of the same start: the next buffer counts as the first again.
    void forgetFirstInputBuffer();
    // The seconds from the start to `now` when this is the first buffer since begin or forget;
    // nothing for every later one.
    std::optional<double> markFirstInputBuffer(double now);
    double secondsSinceBegin(double now) const;

private:
    mutable std::mutex m_lock;
    double m_beganAt = 0;                         // guarded by m_lock
    std::optional<double> m_firstInputBufferAt;   // guarded by m_lock
};

} // namespace talvenor
