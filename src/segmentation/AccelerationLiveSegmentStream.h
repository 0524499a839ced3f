#pragma once

#include "segmentation/AccelerationLiveSegmentEvent.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace talvenor {

// The live segment events of one segmented session, for one reader. Yielding never waits (the
// buffer is unbounded); the stream is finished once, and the events yielded before the finish
// are still read. A reader is resumed from the event loop, even when the stream is gone by
// then: destroying the stream finishes it. Main thread.
class AccelerationLiveSegmentStream {
public:
    AccelerationLiveSegmentStream();
    ~AccelerationLiveSegmentStream();
    AccelerationLiveSegmentStream(const AccelerationLiveSegmentStream &) = delete;
    AccelerationLiveSegmentStream &operator=(const AccelerationLiveSegmentStream &) = delete;

    // Ignored once the stream is finished.
    void yield(AccelerationLiveSegmentEvent event);
    // True for the call that finished the stream, false for every later one.
    bool finish();
    bool isFinished() const;

    // The next event, or none once the stream is finished and read to its end.
    QCoro::Task<std::optional<AccelerationLiveSegmentEvent>> next();

private:
    struct State; // shared with a waiting reader
    static QCoro::Task<std::optional<AccelerationLiveSegmentEvent>> read(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace talvenor
