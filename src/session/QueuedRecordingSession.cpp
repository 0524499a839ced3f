#include "session/QueuedRecordingSession.h"

namespace talvenor {

QueuedRecordingSession QueuedRecordingSession::retryCopy(const QUuid &historyRowID) const
{
    QueuedRecordingSession copy = *this;
    copy.id = QUuid::createUuid();
    copy.delivery = RecordingSessionDelivery::resultPanel;
    copy.historyRecordingID = historyRowID;
    copy.insertionTarget.reset();
    return copy;
}

} // namespace talvenor
