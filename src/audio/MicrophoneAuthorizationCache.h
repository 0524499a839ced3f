#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace talvenor {

// The capture path's microphone authorisation check, answered from the last probe while that
// "authorised" answer is fresh. One start checks up to three times within a few hundred
// milliseconds, and each probe opens a record stream on the sound server; reusing the answer
// keeps those probes off the way from the hotkey to the first sample. A "not authorised" answer
// is never reused, so access that comes back is seen at the next check.
//
// Thread contract: any thread. The probe runs without the lock held; two checks that meet an
// expired answer may both probe.
class MicrophoneAuthorizationCache {
public:
    static constexpr std::chrono::milliseconds kFreshness{2000};

    MicrophoneAuthorizationCache(std::function<bool()> probe, const Clock &clock,
                                 std::chrono::milliseconds freshness = kFreshness);

    bool isAuthorized();
    // The next check probes again.
    void forget();

private:
    const std::function<bool()> m_probe;
    const Clock &m_clock;
    const std::chrono::milliseconds m_freshness;
    std::mutex m_lock;
    std::optional<MonotonicTime> m_authorizedAt; // guarded by m_lock
};

} // namespace talvenor
