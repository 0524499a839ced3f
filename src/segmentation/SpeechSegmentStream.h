#pragma once

#include "segmentation/SpeechSegment.h"

#include <QMutex>
#include <QObject>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <optional>

namespace talvenor {

// The segments of one recording, from the worker's thread to a consumer on this object's
// thread. Publishing never waits (the buffer is unbounded); the consumer is resumed from its
// event loop.
class SpeechSegmentStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SpeechSegmentStream() override;

    // Any thread. Nothing is accepted after end().
    void publish(SpeechSegment segment);
    void end();

    // Consumer thread, one reader at a time: the next segment, or none once the stream ended
    // and every segment was read.
    QCoro::Task<std::optional<SpeechSegment>> next();

private:
    void wakeConsumer();

    QMutex m_mutex; // guards m_buffer and m_isEnded
    std::deque<SpeechSegment> m_buffer;
    bool m_isEnded = false;
    std::coroutine_handle<> m_consumer; // consumer thread only
};

} // namespace talvenor
