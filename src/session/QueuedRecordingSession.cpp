/*
 * Builds a copy of a recorded session for another run, with a fresh id, the given history row and
 * no live typing.
 */
#include "session/QueuedRecordingSession.h"

#include "insertion/TextInsertionTarget.h"
#include "session/CapturedModelConfiguration.h"

namespace talvenor {

QueuedRecordingSession QueuedRecordingSession::retryCopy(const std::optional<QUuid> &historyRowID) const
{
    QueuedRecordingSession copy = *this;
    copy.id = QUuid::createUuid();
    copy.historyRecordingID = historyRowID;
    // A target that is cancelled, already holds inserted text or was typed into live could receive
    // text twice or not at all, so the copy goes to the result panel.
    const bool keepsTarget = insertionTarget && !insertionTarget->isCancelled() && !insertionTarget->insertedRange &&
                             !liveDelivery && delivery == RecordingSessionDelivery::automatic;
    if (!keepsTarget) {
        copy.delivery = RecordingSessionDelivery::resultPanel;
        copy.insertionTarget.reset();
    }
    copy.accelerationID.reset();
    copy.liveDelivery.reset();
    copy.textDisplayMode = TextDisplayMode::afterRecording;
    copy.characterByCharacterEnabled = false;
    return copy;
}

} // namespace talvenor
