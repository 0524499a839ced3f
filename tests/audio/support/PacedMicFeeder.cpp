#include "support/PacedMicFeeder.h"

#include <chrono>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace talvenor::testing {

void PacedMicFeeder::run(const QString &path, const std::function<float(qint64)> &sample, std::stop_token token)
{
    // A microphone unloaded under the writer leaves a FIFO without reader: fail the write
    // instead of ending the test program.
    ::signal(SIGPIPE, SIG_IGN);
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    constexpr int kChunkFrames = 480;
    std::vector<float> chunk(kChunkFrames * 2);
    qint64 frame = 0;
    auto next = std::chrono::steady_clock::now();
    while (!token.stop_requested()) {
        for (int i = 0; i < kChunkFrames; ++i) {
            const float value = sample(frame + i);
            chunk[std::size_t(2 * i)] = value;
            chunk[std::size_t(2 * i + 1)] = value;
        }
        const ssize_t written = ::write(fd, chunk.data(), chunk.size() * sizeof(float));
        if (written == ssize_t(chunk.size() * sizeof(float))) {
            frame += kChunkFrames;
            m_framesWritten = frame;
        }
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    drain(path);
    ::close(fd);
}

void PacedMicFeeder::drain(const QString &path)
{
    // The pipe source reads only while a stream records, so what is still in the pipe would
    // reach the next capture on this microphone as if it were live.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    std::vector<char> buffer(65536);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

} // namespace talvenor::testing
