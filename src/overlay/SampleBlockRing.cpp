/*
 * Hands sample blocks from one thread to another through two rings that move in step: one holds
 * the floats, the other each block's length and stamp. Each side stores only its own two totals
 * and reads the other side's with acquire, so neither needs a lock.
 */
#include "overlay/SampleBlockRing.h"

#include <algorithm>

namespace talvenor {

SampleBlockRing::SampleBlockRing()
    : m_samples(kSampleCapacity)
{
}

bool SampleBlockRing::push(std::span<const float> block, std::uint64_t stamp)
{
    if (block.size() > kSampleCapacity)
        block = block.subspan(block.size() - kSampleCapacity);
    const std::uint64_t blocksWritten = m_blocksWritten.load(std::memory_order_relaxed);
    const std::uint64_t samplesWritten = m_samplesWritten.load(std::memory_order_relaxed);
    // Written minus read is the number of blocks waiting: 70 written and 6 read is 64, so the ring
    // is full.
    if (blocksWritten - m_blocksRead.load(std::memory_order_acquire) >= kBlockCapacity)
        return false;
    if (samplesWritten - m_samplesRead.load(std::memory_order_acquire) + block.size() > kSampleCapacity)
        return false;

    const std::size_t start = static_cast<std::size_t>(samplesWritten % kSampleCapacity);
    // A block may run past the end of the storage: from start 65000, 1000 samples split into 536
    // there and 464 at the front.
    const std::size_t first = std::min(block.size(), kSampleCapacity - start);
    std::copy_n(block.begin(), first, m_samples.begin() + static_cast<std::ptrdiff_t>(start));
    std::copy(block.begin() + static_cast<std::ptrdiff_t>(first), block.end(), m_samples.begin());
    m_blocks[blocksWritten % kBlockCapacity] = {static_cast<std::uint32_t>(block.size()), stamp};
    m_samplesWritten.store(samplesWritten + block.size(), std::memory_order_release);
    // Stored last, with release: pop looks at this total alone, so the samples and the entry must
    // be in place before it moves.
    m_blocksWritten.store(blocksWritten + 1, std::memory_order_release);
    return true;
}

bool SampleBlockRing::pop(std::vector<float> &out, std::uint64_t &stamp)
{
    const std::uint64_t blocksRead = m_blocksRead.load(std::memory_order_relaxed);
    if (m_blocksWritten.load(std::memory_order_acquire) == blocksRead)
        return false;
    const BlockEntry entry = m_blocks[blocksRead % kBlockCapacity];
    const std::uint64_t samplesRead = m_samplesRead.load(std::memory_order_relaxed);
    const std::size_t start = static_cast<std::size_t>(samplesRead % kSampleCapacity);
    const std::size_t first = std::min<std::size_t>(entry.sampleCount, kSampleCapacity - start);
    out.resize(entry.sampleCount);
    std::copy_n(m_samples.begin() + static_cast<std::ptrdiff_t>(start), first, out.begin());
    std::copy_n(m_samples.begin(), entry.sampleCount - first, out.begin() + static_cast<std::ptrdiff_t>(first));
    stamp = entry.stamp;
    // The room is given back only after the copy; earlier, push could overwrite samples still
    // being read.
    m_samplesRead.store(samplesRead + entry.sampleCount, std::memory_order_release);
    m_blocksRead.store(blocksRead + 1, std::memory_order_release);
    return true;
}

} // namespace talvenor
