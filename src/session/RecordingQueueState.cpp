#include "session/RecordingQueueState.h"

#include <algorithm>

namespace talvenor {

int RecordingQueueState::queueCount() const
{
    const int pending = int(pendingSessions.size());
    // The slot is reserved for the first pending session, which is therefore not "ahead".
    if (!activeProcessingSessionID && hasReservedProcessingSlot)
        return std::max(pending - 1, 0);
    return pending + (activeProcessingSessionID ? 1 : 0);
}

int RecordingQueueState::capturesAhead() const
{
    return int(pendingSessions.size()) + ((hasReservedProcessingSlot || activeProcessingSessionID) ? 1 : 0);
}

bool RecordingQueueState::isIdle() const
{
    return !hasReservedProcessingSlot && !activeProcessingSessionID && pendingSessions.empty();
}

} // namespace talvenor
