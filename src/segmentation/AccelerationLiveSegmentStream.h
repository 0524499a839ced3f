#pragma once

#include "segmentation/AccelerationLiveSegmentEvent.h"
#include "transports/AsyncWakeup.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <optional>

namespace talvenor {

// The live segment events of one segmented session, for one reader. Yielding never waits (the
// buffer is unbounded); the stream is finished once, and the events yielded before the finish
// are still read. Main thread.
class AccelerationLiveSegmentStream {
public:
    // Ignored once the stream is finished.
    void yield(AccelerationLiveSegmentEvent event);
    // True for the call that finished the stream, false for every later one.
    bool finish();
    bool isFinished() const { return m_isFinished; }

    // The next event, or none once the stream is finished and read to its end.
    QCoro::Task<std::optional<AccelerationLiveSegmentEvent>> next();

private:
    AsyncWakeup m_wakeup;
    std::deque<AccelerationLiveSegmentEvent> m_events;
    bool m_isFinished = false;
};

} // namespace talvenor
