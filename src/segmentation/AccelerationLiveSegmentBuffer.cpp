/*
 * Holds each segment and its result in maps keyed by index until that index is the next one due,
 * then drains the unbroken run from there. If segments 1 and 2 succeed first they give no events;
 * the success of 0 then releases all three in one call.
 */
#include "segmentation/AccelerationLiveSegmentBuffer.h"

namespace talvenor {

std::vector<AccelerationLiveSegmentEvent> AccelerationLiveSegmentBuffer::accept(const SpeechSegment &segment,
                                                                                const TextResult &result)
{
    std::vector<AccelerationLiveSegmentEvent> events;
    if (m_hasFailed || segment.index < m_nextIndex)
        return events;
    // A repeat for an index that is still waiting replaces the earlier result.
    m_segments.insert_or_assign(segment.index, segment);
    m_results.insert_or_assign(segment.index, result);

    for (auto ready = m_results.find(m_nextIndex); ready != m_results.end(); ready = m_results.find(m_nextIndex)) {
        TextResult readyResult = std::move(ready->second);
        m_results.erase(ready);
        const auto stored = m_segments.find(m_nextIndex);
        if (stored == m_segments.end())
            return events;
        SpeechSegment readySegment = std::move(stored->second);
        m_segments.erase(stored);
        if (auto *error = std::get_if<CloudRequestError>(&readyResult)) {
            events.push_back(AccelerationLiveSegmentEvent::failed(std::move(readySegment), std::move(*error)));
            // The next index stays on the failed segment, and this flag makes later calls return
            // before they store anything.
            m_hasFailed = true;
            return events;
        }
        events.push_back(AccelerationLiveSegmentEvent::completed(std::move(readySegment),
                                                                 std::get<QString>(std::move(readyResult))));
        ++m_nextIndex;
    }
    return events;
}

} // namespace talvenor
