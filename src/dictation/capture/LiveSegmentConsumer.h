#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace talvenor {

class AccelerationLiveSegmentStream;
class AccelerationSession;
class LiveTranscriptionDeliveryState;
class LiveTyping;

// Live typing's reader of a segmentation session: each recognised segment extends the state's
// recognised text by the join rule and starts the typing loop when none runs; a failed segment
// ends live typing with its log line (the final text takes over). At the end it waits for the
// running writes and hides the recovery preview unless typing was blocked. Runs as the state's
// delivery task and holds the live typing, the session and the state weakly. Main thread.
QCoro::Task<> consumeLiveSegments(QPointer<LiveTyping> liveTyping,
                                  QPointer<AccelerationSession> acceleration,
                                  std::weak_ptr<LiveTranscriptionDeliveryState> state,
                                  std::function<void(const QString &)> log);

// The same over any stream, alive while `owner` is.
QCoro::Task<> consumeLiveSegmentStream(QPointer<LiveTyping> liveTyping, QPointer<QObject> owner,
                                       AccelerationLiveSegmentStream &stream,
                                       std::weak_ptr<LiveTranscriptionDeliveryState> state,
                                       std::function<void(const QString &)> log);

} // namespace talvenor
