/*
 * Hands segments from the publishing thread to a coroutine on the main thread. publish() and end()
 * change the shared fields under the mutex and then post a wake-up; next() takes the oldest
 * segment, or suspends and looks again when woken.
 */
#include "segmentation/SpeechSegmentStream.h"

#include "core/MainThreadQueue.h"

namespace talvenor {

SpeechSegmentStream::~SpeechSegmentStream() = default;

void SpeechSegmentStream::publish(SpeechSegment segment)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_isEnded)
            return;
        m_buffer.push_back(std::move(segment));
    }
    wakeConsumer();
}

void SpeechSegmentStream::end()
{
    {
        const std::lock_guard lock(m_mutex);
        m_isEnded = true;
    }
    wakeConsumer();
}

void SpeechSegmentStream::wakeConsumer()
{
    MainThreadQueue::shared().post(this, [this] {
        // The slot is emptied before resuming, as the consumer may suspend again at once and store
        // a new handle.
        if (std::coroutine_handle<> consumer = std::exchange(m_consumer, {}))
            consumer.resume();
    });
}

QCoro::Task<std::optional<SpeechSegment>> SpeechSegmentStream::next()
{
    struct Suspend {
        std::coroutine_handle<> *slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { *slot = handle; }
        void await_resume() const noexcept {}
    };
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_buffer.empty()) {
                SpeechSegment segment = std::move(m_buffer.front());
                m_buffer.pop_front();
                co_return segment;
            }
            if (m_isEnded)
                co_return std::nullopt;
        }
        // A wake-up posted since the check runs from the main thread's queue, so after this
        // suspension.
        co_await Suspend{&m_consumer};
    }
}

} // namespace talvenor
