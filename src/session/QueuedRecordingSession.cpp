#include "session/QueuedRecordingSession.h"

#include "session/CapturedModelConfiguration.h"

namespace talvenor {

QueuedRecordingSession QueuedRecordingSession::retryCopy(const std::optional<QUuid> &historyRowID) const
{
    QueuedRecordingSession copy = *this;
    copy.id = QUuid::createUuid();
    copy.delivery = RecordingSessionDelivery::resultPanel;
    copy.historyRecordingID = historyRowID;
    copy.insertionTarget.reset();
    copy.accelerationID.reset();
    copy.liveDelivery.reset();
    copy.textDisplayMode = TextDisplayMode::afterRecording;
    copy.characterByCharacterEnabled = false;
    return copy;
}

} // namespace talvenor
