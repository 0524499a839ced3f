/*
 * Hands sample blocks from the capture thread to a worker through a ring and a semaphore. ingest()
 * stamps blocks with the published generation; the worker passes block and stamp to the state,
 * which discards a block whose stamp a reset has outdated. The ingested and finished counters tell
 * waitUntilIdle() when nothing is pending.
 */
#include "overlay/WaveformSpectrumDriver.h"

#include "platform/CurrentThreadName.h"

#include <chrono>

namespace talvenor {

WaveformSpectrumDriver::WaveformSpectrumDriver(WaveformSpectrumConfig config)
    : m_state(config)
    , m_worker([this](std::stop_token token) { run(std::move(token)); })
{
}

WaveformSpectrumDriver::~WaveformSpectrumDriver()
{
    // The stop request comes before the release, so that the worker woken by it sees the request
    // and returns instead of sleeping again.
    m_worker.request_stop();
    m_wake.release();
}

void WaveformSpectrumDriver::ingest(std::span<const float> block)
{
    if (block.empty())
        return;
    m_ingestedBlocks.fetch_add(1, std::memory_order_relaxed);
    if (!m_ring.push(block, m_generation.load(std::memory_order_acquire))) {
        m_droppedBlocks.fetch_add(1, std::memory_order_relaxed);
        // A dropped block counts as finished too, or waitUntilIdle() would never return.
        m_finishedBlocks.fetch_add(1, std::memory_order_release);
        return;
    }
    m_wake.release();
}

void WaveformSpectrumDriver::reset()
{
    m_state.reset();
    publishGeneration();
}

void WaveformSpectrumDriver::updateConfiguration(const WaveformSpectrumConfig &config)
{
    m_state.updateConfiguration(config);
    publishGeneration();
}

void WaveformSpectrumDriver::publishGeneration()
{
    m_generation.store(m_state.generation(), std::memory_order_release);
}

void WaveformSpectrumDriver::waitUntilIdle() const
{
    while (m_finishedBlocks.load(std::memory_order_acquire) < m_ingestedBlocks.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void WaveformSpectrumDriver::run(std::stop_token token)
{
    setCurrentThreadName(QStringLiteral("waveform"));
    std::vector<float> block;
    block.reserve(4096);
    std::uint64_t stamp = 0;
    while (true) {
        m_wake.acquire();
        if (token.stop_requested())
            return;
        // One wake may drain several blocks; the releases left over then find the ring empty.
        while (m_ring.pop(block, stamp)) {
            m_state.process(block, stamp);
            m_finishedBlocks.fetch_add(1, std::memory_order_release);
        }
    }
}

} // namespace talvenor
