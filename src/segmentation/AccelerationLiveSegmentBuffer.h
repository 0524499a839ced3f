#pragma once

#include "segmentation/AccelerationLiveSegmentEvent.h"
#include "transports/TextDeltaStream.h"

#include <map>
#include <vector>

namespace talvenor {

// Puts segment results that finish in any order back into segment order for live typing. A
// result waits until every earlier segment's has arrived; the first failure in segment order is
// released as the last event, and nothing is released after it.
class AccelerationLiveSegmentBuffer {
public:
    // The events this result makes ready, in segment order. Results for segments already
    // released (stale or repeated) are ignored.
    std::vector<AccelerationLiveSegmentEvent> accept(const SpeechSegment &segment, const TextResult &result);

    int nextIndex() const { return m_nextIndex; }
    bool hasFailed() const { return m_hasFailed; }

private:
    std::map<int, TextResult> m_results;
    std::map<int, SpeechSegment> m_segments;
    int m_nextIndex = 0;
    bool m_hasFailed = false;
};

} // namespace talvenor
