#include "segmentation/AccelerationLiveSegmentStream.h"

namespace talvenor {

void AccelerationLiveSegmentStream::yield(AccelerationLiveSegmentEvent event)
{
    if (m_isFinished)
        return;
    m_events.push_back(std::move(event));
    m_wakeup.wake();
}

bool AccelerationLiveSegmentStream::finish()
{
    if (m_isFinished)
        return false;
    m_isFinished = true;
    m_wakeup.wake();
    return true;
}

QCoro::Task<std::optional<AccelerationLiveSegmentEvent>> AccelerationLiveSegmentStream::next()
{
    for (;;) {
        if (!m_events.empty()) {
            AccelerationLiveSegmentEvent event = std::move(m_events.front());
            m_events.pop_front();
            co_return event;
        }
        if (m_isFinished)
            co_return std::nullopt;
        co_await m_wakeup.wait();
    }
}

} // namespace talvenor
