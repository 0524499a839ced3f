/*
 * Passes events from a producer to one reading coroutine through a shared State. yield() queues an
 * event and finish() sets a flag; both then post a wake for a suspended reader, which loops in
 * read() to look at the queue again. The coroutine holds its own reference to the State, so it can
 * drain the queue after the stream object is destroyed.
 */
#include "segmentation/AccelerationLiveSegmentStream.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>

namespace talvenor {

struct AccelerationLiveSegmentStream::State : std::enable_shared_from_this<State> {
    std::deque<AccelerationLiveSegmentEvent> events;
    bool isFinished = false;
    std::coroutine_handle<> reader;
    bool isWakePosted = false;

    // Posted to the application object, so the reader is resumed after the stream is gone too.
    void wake()
    {
        // Several yields before the event loop runs post one wake; the reader then finds the
        // remaining events queued without suspending again.
        if (!reader || isWakePosted)
            return;
        isWakePosted = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = shared_from_this()] {
                self->isWakePosted = false;
                // Emptied before resuming, because the resumed code may suspend in a new read and
                // store its handle here before resume() returns.
                if (std::coroutine_handle<> waiting = std::exchange(self->reader, {}))
                    waiting.resume();
            },
            Qt::QueuedConnection);
    }
};

AccelerationLiveSegmentStream::AccelerationLiveSegmentStream()
    : m_state(std::make_shared<State>())
{
}

AccelerationLiveSegmentStream::~AccelerationLiveSegmentStream()
{
    finish();
}

void AccelerationLiveSegmentStream::yield(AccelerationLiveSegmentEvent event)
{
    if (m_state->isFinished)
        return;
    m_state->events.push_back(std::move(event));
    m_state->wake();
}

bool AccelerationLiveSegmentStream::finish()
{
    if (m_state->isFinished)
        return false;
    m_state->isFinished = true;
    m_state->wake();
    return true;
}

bool AccelerationLiveSegmentStream::isFinished() const
{
    return m_state->isFinished;
}

QCoro::Task<std::optional<AccelerationLiveSegmentEvent>> AccelerationLiveSegmentStream::next()
{
    return read(m_state);
}

QCoro::Task<std::optional<AccelerationLiveSegmentEvent>> AccelerationLiveSegmentStream::read(std::shared_ptr<State> state)
{
    struct Suspend {
        State *state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->reader = handle; }
        void await_resume() const noexcept {}
    };
    for (;;) {
        // Checked before the finished flag, or events queued ahead of finish() would be lost.
        if (!state->events.empty()) {
            AccelerationLiveSegmentEvent event = std::move(state->events.front());
            state->events.pop_front();
            co_return event;
        }
        if (state->isFinished)
            co_return std::nullopt;
        co_await Suspend{state.get()};
    }
}

} // namespace talvenor
