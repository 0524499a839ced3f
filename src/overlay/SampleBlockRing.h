#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace talvenor {

// A single-producer, single-consumer queue of sample blocks in preallocated memory. push() takes
// no lock and allocates nothing, so the audio input thread may call it; a block that does not fit
// is dropped rather than waited for.
class SampleBlockRing {
public:
    // Sample storage; a larger block keeps only its newest kSampleCapacity samples.
    static constexpr std::size_t kSampleCapacity = std::size_t{1} << 16;
    static constexpr std::size_t kBlockCapacity = 64;

    SampleBlockRing();

    // From the producer thread. False when the block was dropped for want of room.
    bool push(std::span<const float> block, std::uint64_t stamp);
    // From the consumer thread: the oldest block into `out` (replacing its contents) and its
    // stamp; false when the ring is empty.
    bool pop(std::vector<float> &out, std::uint64_t &stamp);

private:
    struct BlockEntry {
        std::uint32_t sampleCount = 0;
        std::uint64_t stamp = 0;
    };

    std::vector<float> m_samples;
    std::array<BlockEntry, kBlockCapacity> m_blocks{};
    // Running totals; positions are taken modulo the capacities.
    std::atomic<std::uint64_t> m_samplesWritten{0};
    std::atomic<std::uint64_t> m_samplesRead{0};
    std::atomic<std::uint64_t> m_blocksWritten{0};
    std::atomic<std::uint64_t> m_blocksRead{0};
};

} // namespace talvenor
