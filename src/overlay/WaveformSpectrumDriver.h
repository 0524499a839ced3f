#pragma once

#include "overlay/SampleBlockRing.h"
#include "overlay/WaveformSpectrumState.h"

#include <QSemaphore>

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>

namespace talvenor {

// Turns a microphone's sample blocks into the smoothed level and band spectrum a bar waveform
// draws. Blocks arrive on the audio input thread, which only copies each one into a preallocated
// ring and wakes the driver's own worker thread; the worker buffers and analyses them. The
// display pulls one smoothed frame per tick with nextFrame(), so neither side waits for the
// other. Every waveform has a driver of its own.
//
// Thread contract: ingest() from one thread at a time (the capture thread); nextFrame(), reset()
// and updateConfiguration() from the main thread.
class WaveformSpectrumDriver {
public:
    explicit WaveformSpectrumDriver(WaveformSpectrumConfig config = WaveformSpectrumConfig::standard());
    // Stops the worker; blocks still queued are dropped.
    ~WaveformSpectrumDriver();
    WaveformSpectrumDriver(const WaveformSpectrumDriver &) = delete;
    WaveformSpectrumDriver &operator=(const WaveformSpectrumDriver &) = delete;

    // Returns at once; takes no lock and allocates nothing. An empty block is ignored; a block
    // that finds the ring full (the worker far behind) is dropped.
    void ingest(std::span<const float> block);

    WaveformSpectrumFrame nextFrame() { return m_state.nextFrame(); }
    // Drops everything buffered or queued; the display starts again from zero.
    void reset();
    // A configuration that differs from the current one clears like reset().
    void updateConfiguration(const WaveformSpectrumConfig &config);

    WaveformSpectrumConfig configuration() const { return m_state.configuration(); }
    std::uint64_t generation() const { return m_state.generation(); }
    WaveformSpectrumFrame target() const { return m_state.target(); }
    std::size_t bufferedSampleCount() const { return m_state.bufferedSampleCount(); }
    std::uint64_t droppedBlockCount() const { return m_droppedBlocks.load(std::memory_order_relaxed); }
    // Blocks until every block ingested so far was processed or dropped. Not from the worker.
    void waitUntilIdle() const;

private:
    void publishGeneration();
    void run(std::stop_token token);

    WaveformSpectrumState m_state;
    SampleBlockRing m_ring;
    // The state's generation, readable without its lock by ingest().
    std::atomic<std::uint64_t> m_generation{0};
    std::atomic<std::uint64_t> m_ingestedBlocks{0};
    std::atomic<std::uint64_t> m_finishedBlocks{0};
    std::atomic<std::uint64_t> m_droppedBlocks{0};
    // Qt's semaphore sleeps on the futex at once; the standard one spins through yields first,
    // which at a block every few milliseconds kept the worker busy switching.
    QSemaphore m_wake;
    std::jthread m_worker; // last: joined before the fields it uses go away
};

} // namespace talvenor
