#include "session/WaveformLevelGate.h"

namespace talvenor {

bool WaveformLevelGate::shouldPublish(MonotonicTime now)
{
    if (!lastPublishTime) {
        lastPublishTime = now;
        return true;
    }
    const std::chrono::duration<double> elapsed = now - *lastPublishTime;
    // Written as "not at least" so that a NaN interval also answers false.
    if (!(elapsed >= minimumInterval))
        return false;
    lastPublishTime = now;
    return true;
}

} // namespace talvenor
