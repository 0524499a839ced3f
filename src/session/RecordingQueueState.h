#pragma once

#include "session/QueuedRecordingSession.h"

#include <QUuid>

#include <deque>
#include <optional>

namespace talvenor {

// The queue of finished captures: the sessions waiting, the one being processed, and whether
// the runner has reserved its slot before taking its first session.
struct RecordingQueueState {
    std::deque<QueuedRecordingSession> pendingSessions;
    std::optional<QUuid> activeProcessingSessionID;
    bool hasReservedProcessingSlot = false;

    // What the capsule's badge and the log show: the sessions ahead of a new take.
    int queueCount() const;
    // What a new recording is measured against: a reserved slot counts as a session.
    int capturesAhead() const;
    // No runner, no session taken and nothing waiting.
    bool isIdle() const;
};

} // namespace talvenor
