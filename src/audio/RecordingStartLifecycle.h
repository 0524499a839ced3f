#pragma once

#include <QUuid>

#include <optional>

namespace talvenor {

// The recording coordinator's record of the start attempt in flight. Main thread only.
struct RecordingStartLifecycle {
    std::optional<QUuid> pendingAttemptID;
    std::optional<QUuid> activeAttemptID;
    bool stopRequestedWhileStarting = false;

    // Promotes the pending attempt; a superseded attempt is never activated.
    bool activatePendingAttempt(const QUuid &attemptID)
    {
        if (pendingAttemptID != attemptID)
            return false;
        pendingAttemptID.reset();
        activeAttemptID = attemptID;
        return true;
    }
};

} // namespace talvenor
