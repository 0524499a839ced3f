/*
 * Hands audio blocks from a producing thread to callbacks on the main thread through one locked
 * list. append queues a block and posts a flush if none is outstanding; flush and takeSamples both
 * empty the list through takePending and deliver after the lock is released.
 */
#include "transports/FunASRAudioBridge.h"

#include "core/MainThreadQueue.h"
#include "transports/RealtimeRecognition.h"

namespace talvenor {

std::shared_ptr<FunASRAudioBridge> FunASRAudioBridge::create(Deliver deliver, FinishDelivery finishDelivery)
{
    return std::shared_ptr<FunASRAudioBridge>(new FunASRAudioBridge(std::move(deliver), std::move(finishDelivery)));
}

std::shared_ptr<FunASRAudioBridge> FunASRAudioBridge::feeding(RealtimeRecognitionSession *session)
{
    QPointer<RealtimeRecognitionSession> weak(session);
    return create(
        [weak](const Block &block) {
            if (weak)
                weak->appendSamples(block);
        },
        [weak] {
            if (weak)
                weak->finishCapture();
        });
}

FunASRAudioBridge::FunASRAudioBridge(Deliver deliver, FinishDelivery finishDelivery)
    : m_deliver(std::move(deliver))
    , m_finishDelivery(std::move(finishDelivery))
{
}

void FunASRAudioBridge::append(Block block)
{
    bool wasScheduled = false;
    {
        std::lock_guard lock(m_lock);
        if (m_isClosed)
            return;
        m_pending.push_back(std::move(block));
        // exchange returns the old mark, so the first block of a burst posts a flush and later
        // ones just join the list.
        wasScheduled = std::exchange(m_isScheduled, true);
    }
    if (wasScheduled)
        return;
    MainThreadQueue::shared().post([weak = weak_from_this()] {
        if (const std::shared_ptr<FunASRAudioBridge> bridge = weak.lock())
            bridge->flush();
    });
}

std::vector<FunASRAudioBridge::Block> FunASRAudioBridge::takePending(bool close)
{
    // The mark is cleared and the list emptied under one lock. An append therefore lands in this
    // batch or posts a new flush; with two separate locks a block could be left waiting with no
    // flush queued.
    std::lock_guard lock(m_lock);
    m_isScheduled = false;
    if (close)
        m_isClosed = true;
    return std::exchange(m_pending, {});
}

void FunASRAudioBridge::flush()
{
    for (const Block &block : takePending(false))
        m_deliver(block);
}

void FunASRAudioBridge::takeSamples()
{
    for (const Block &block : takePending(true))
        m_deliver(block);
    m_finishDelivery();
}

} // namespace talvenor
