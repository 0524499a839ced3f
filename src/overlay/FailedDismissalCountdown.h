#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <optional>

namespace talvenor {

// The time left before the failed capsule goes away. It runs while the pointer is elsewhere and
// pauses while the pointer rests on the capsule, so the user can read it and click retry.
class FailedDismissalCountdown {
public:
    using Duration = std::chrono::steady_clock::duration;

    // A new countdown of `duration`, running from `now`.
    void start(Duration duration, MonotonicTime now);
    // Nothing left and nothing running.
    void cancel();
    // The pointer came: what was left at `now` is kept and the countdown stops.
    void pause(MonotonicTime now);
    // The pointer left: the countdown runs again from `now` with what was left, which is
    // returned; none when nothing was left, and the capsule should go at once.
    std::optional<Duration> resume(MonotonicTime now);

    Duration remaining() const { return m_remaining; }
    bool isRunning() const { return m_deadline.has_value(); }

private:
    Duration m_remaining{};
    std::optional<MonotonicTime> m_deadline;
};

} // namespace talvenor
