#include "core/MainThreadQueue.h"

#include "platform/MainLoopWakeUp.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <future>

namespace talvenor {

MainThreadQueue &MainThreadQueue::shared()
{
    // Never destroyed, like the application's other process-wide services: late work at
    // shutdown still has somewhere to go.
    static MainThreadQueue *queue = [] {
        auto *created = new MainThreadQueue;
        QCoreApplication *application = QCoreApplication::instance();
        // Reached first from another thread: the queue and its wake-up move to the main thread;
        // a wake-up signalled meanwhile stays pending and is seen there.
        if (application && QThread::currentThread() != application->thread())
            created->moveToThread(application->thread());
        return created;
    }();
    return *queue;
}

MainThreadQueue::MainThreadQueue()
    : m_wakeUp(MainLoopWakeUp::create(this))
{
    if (m_wakeUp)
        connect(m_wakeUp.get(), &MainLoopWakeUp::woken, this, &MainThreadQueue::runPending);
}

MainThreadQueue::~MainThreadQueue() = default;

void MainThreadQueue::post(std::function<void()> work)
{
    bool wasEmpty = false;
    {
        std::lock_guard lock(m_lock);
        wasEmpty = m_pending.empty();
        m_pending.push_back(std::move(work));
    }
    // Work already waiting has a wake-up on its way, and that run takes this item too.
    if (!wasEmpty)
        return;
    if (m_wakeUp)
        m_wakeUp->wake();
    else // no wake-up channel: Qt's queue still carries the call, only unseen by the sanitizer
        QMetaObject::invokeMethod(this, &MainThreadQueue::runPending, Qt::QueuedConnection);
}

void MainThreadQueue::post(QObject *context, std::function<void()> work)
{
    post([guard = QPointer<QObject>(context), work = std::move(work)] {
        if (guard)
            work();
    });
}

void MainThreadQueue::runAndWait(const std::function<void()> &work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    std::promise<void> ran;
    std::future<void> done = ran.get_future();
    post([&work, &ran] {
        try {
            work();
            ran.set_value();
        } catch (...) {
            ran.set_exception(std::current_exception());
        }
    });
    done.get();
}

void MainThreadQueue::runPending()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(m_lock);
        work.swap(m_pending);
    }
    for (const auto &step : work)
        step();
}

} // namespace talvenor
