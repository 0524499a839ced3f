#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace talvenor {

class RealtimeRecognitionSession;

// Carries captured audio blocks from the capture thread to the main thread, where the realtime
// session lives, in order and without making the capture thread wait for the main thread. A
// burst of blocks costs one queued delivery. takeSamples() ends the input exactly once: a block
// that races with it is either delivered by it or dropped, never delivered afterwards.
//
// Held by shared pointer: the queued delivery holds the bridge weakly and does nothing once it
// is gone. The bridge touches no Qt object off the main thread: its delivery goes through the
// main-thread queue, so no Qt event crosses threads.
class FunASRAudioBridge : public std::enable_shared_from_this<FunASRAudioBridge> {
public:
    using Block = std::vector<float>;
    using Deliver = std::function<void(const Block &block)>;
    using FinishDelivery = std::function<void()>;

    // Both callbacks run on the main thread, outside the bridge's lock.
    static std::shared_ptr<FunASRAudioBridge> create(Deliver deliver, FinishDelivery finishDelivery);
    // A bridge that feeds `session` (appendSamples, then finishCapture), doing nothing once the
    // session is gone.
    static std::shared_ptr<FunASRAudioBridge> feeding(RealtimeRecognitionSession *session);

    // Any thread (the capture thread). Holds the lock only for the list append.
    void append(Block block);
    // Main thread: delivers what waits, oldest first.
    void flush();
    // Main thread, when the recording is released: delivers what waits, then ends the input.
    // A second call delivers nothing and ends the input again.
    void takeSamples();

private:
    FunASRAudioBridge(Deliver deliver, FinishDelivery finishDelivery);

    std::vector<Block> takePending(bool close);

    std::mutex m_lock;
    std::vector<Block> m_pending; // guarded by m_lock
    bool m_isScheduled = false;   // guarded by m_lock
    bool m_isClosed = false;      // guarded by m_lock
    const Deliver m_deliver;
    const FinishDelivery m_finishDelivery;
};

} // namespace talvenor
