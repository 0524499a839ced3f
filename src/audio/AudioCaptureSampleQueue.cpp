#include "audio/AudioCaptureSampleQueue.h"

namespace talvenor {

void AudioCaptureSampleQueue::append(Block block)
{
    if (block.empty())
        return;
    std::lock_guard lock(m_lock);
    if (m_isClosed)
        return;
    m_pending.push_back(std::move(block));
    drain();
}

void AudioCaptureSampleQueue::setConsumer(Consumer consumer)
{
    std::lock_guard lock(m_lock);
    if (m_isClosed || m_consumer)
        return;
    m_consumer = std::move(consumer);
    drain();
}

void AudioCaptureSampleQueue::close()
{
    std::lock_guard lock(m_lock);
    m_isClosed = true;
    m_pending.clear();
    m_consumer = nullptr;
}

bool AudioCaptureSampleQueue::isClosed() const
{
    std::lock_guard lock(m_lock);
    return m_isClosed;
}

void AudioCaptureSampleQueue::drain()
{
    if (m_isDraining || !m_consumer)
        return;
    m_isDraining = true;
    std::vector<Block> batch;
    while (!m_isClosed && m_consumer) {
        // One swap per pass: blocks the consumer appends meanwhile wait for the next pass.
        batch.clear();
        batch.swap(m_pending);
        if (batch.empty())
            break;
        // A copy, because a consumer that closes the queue drops the stored one.
        const Consumer consumer = m_consumer;
        for (const Block &block : batch) {
            if (m_isClosed) {
                m_isDraining = false;
                return;
            }
            consumer(block);
        }
        if (m_isClosed)
            break;
    }
    m_isDraining = false;
}

} // namespace talvenor
