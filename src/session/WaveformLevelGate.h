#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <optional>

namespace talvenor {

// Thins the microphone's level reports down to what the recording capsule can redraw: a report
// passes only when at least `minimumInterval` has gone by since the last one that passed. A
// rejected report does not move the mark, so passing reports stay at most one interval apart.
// A value: the caller keeps one per recording and asks it from one thread.
struct WaveformLevelGate {
    // 30 redraws a second.
    static constexpr std::chrono::duration<double> kCapsuleInterval{1.0 / 30.0};

    std::chrono::duration<double> minimumInterval = kCapsuleInterval;
    std::optional<MonotonicTime> lastPublishTime;

    // Updates the mark when it answers true. A time before the mark (or an interval that is not
    // a number) answers false.
    bool shouldPublish(MonotonicTime now);
};

} // namespace talvenor
