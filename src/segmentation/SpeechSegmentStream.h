#pragma once

#include "segmentation/SpeechSegment.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <mutex>
#include <optional>

namespace talvenor {

// The segments of one recording, from the worker's thread to a consumer on the main thread.
// Publishing never waits (the buffer is unbounded); the consumer is resumed from the main
// thread's event loop, woken through MainThreadQueue. The stream is made and destroyed on the
// main thread, and outlives every publish() and end() (its owner waits for the publisher).
class SpeechSegmentStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SpeechSegmentStream() override;

    // Any thread. Nothing is accepted after end().
    void publish(SpeechSegment segment);
    void end();

    // Main thread, one reader at a time: the next segment, or none once the stream ended
    // and every segment was read.
    QCoro::Task<std::optional<SpeechSegment>> next();

private:
    void wakeConsumer();

    std::mutex m_mutex;
    std::deque<SpeechSegment> m_buffer; // guarded by m_mutex
    bool m_isEnded = false;             // guarded by m_mutex
    std::coroutine_handle<> m_consumer; // main thread only
};

} // namespace talvenor
