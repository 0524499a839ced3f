#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <thread>

namespace talvenor::testing {

// Writes float32le 48 kHz stereo into a pipe source's FIFO in 10 ms chunks at real-time pace
// (the pipe source is not clocked). `sample(frameIndex)` gives the value written to both
// channels. Chunks that do not fit into the pipe are dropped, so a source that is not being
// read never blocks the writer. When it ends, it empties the pipe of what no capture read.
class PacedMicFeeder {
public:
    PacedMicFeeder(QString fifoPath, std::function<float(qint64 frameIndex)> sample)
        : m_thread([this, path = std::move(fifoPath), sample = std::move(sample)](std::stop_token token) {
            run(path, sample, token);
        })
    {
    }
    ~PacedMicFeeder() = default; // the jthread stops and joins

    qint64 framesWritten() const { return m_framesWritten.load(); }

private:
    void run(const QString &path, const std::function<float(qint64)> &sample, std::stop_token token);
    static void drain(const QString &path);

    std::atomic<qint64> m_framesWritten{0};
    std::jthread m_thread;
};

} // namespace talvenor::testing
