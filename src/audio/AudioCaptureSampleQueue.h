#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace talvenor {

// The ordered hand-off of sample blocks to exactly one consumer. Blocks wait until the consumer
// attaches; once closed, everything is dropped for good.
//
// Thread contract: `append` runs on the audio thread (or the thread that marks the capture
// ready), `setConsumer` on the consumer's thread. The consumer runs on whichever of them drains,
// with the queue's recursive lock held, so it may append to or close the same queue; a nested
// drain never starts.
class AudioCaptureSampleQueue {
public:
    using Block = std::vector<float>;
    using Consumer = std::function<void(const Block &)>;

    void append(Block block);
    // Attaches the first consumer; later ones are ignored.
    void setConsumer(Consumer consumer);
    void close();
    bool isClosed() const;

private:
    void drain();

    mutable std::recursive_mutex m_lock;
    std::vector<Block> m_pending; // guarded by m_lock, like every field below
    Consumer m_consumer;
    bool m_isDraining = false;
    bool m_isClosed = false;
};

} // namespace talvenor
