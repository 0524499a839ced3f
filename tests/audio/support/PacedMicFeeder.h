#pragma once

#include <QString>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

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

// A feeder's source that plays `speech` (48 kHz) once from the frame given to play(), with a
// faint 200 Hz tone before and after it, so the microphone never reads as silent.
class SpeechCue {
public:
    explicit SpeechCue(std::vector<float> speech) : m_speech(std::make_shared<const std::vector<float>>(std::move(speech))) {}

    void play(qint64 fromFrame) { m_start->store(fromFrame); }
    std::size_t size() const { return m_speech->size(); }

    std::function<float(qint64)> source() const
    {
        return [speech = m_speech, start = m_start](qint64 frame) {
            const qint64 first = start->load();
            if (first >= 0 && frame >= first && frame - first < qint64(speech->size()))
                return (*speech)[std::size_t(frame - first)];
            return 0.01f * float(std::sin(2.0 * M_PI * 200.0 * double(frame) / 48000.0));
        };
    }

private:
    std::shared_ptr<const std::vector<float>> m_speech;
    std::shared_ptr<std::atomic<qint64>> m_start = std::make_shared<std::atomic<qint64>>(-1);
};

} // namespace talvenor::testing
