#include "core/MainThreadQueue.h"

#include "platform/MainLoopWakeUp.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <exception>
#include <memory>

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

bool MainThreadQueue::runAndWait(const std::function<void()> &work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return true;
    }
    enum class Stage { waiting, running, ran, abandoned };
    struct Wait {
        Stage stage = Stage::waiting;
        std::exception_ptr failure;
    };
    auto wait = std::make_shared<Wait>();
    {
        std::lock_guard lock(m_lock);
        if (m_closed)
            return false;
    }
    // The item holds the caller's work by reference: it runs only while the caller still waits.
    post([this, wait, &work] {
        {
            std::lock_guard lock(m_lock);
            if (wait->stage == Stage::abandoned)
                return;
            wait->stage = Stage::running;
        }
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(m_lock);
            wait->stage = Stage::ran;
            wait->failure = failure;
        }
        m_waitEnded.notify_all();
    });
    std::unique_lock lock(m_lock);
    // Closing happens on the main thread, so an item can never be running when it does.
    m_waitEnded.wait(lock, [&] { return wait->stage == Stage::ran || (m_closed && wait->stage == Stage::waiting); });
    if (wait->stage != Stage::ran) {
        wait->stage = Stage::abandoned;
        return false;
    }
    if (wait->failure)
        std::rethrow_exception(wait->failure);
    return true;
}

void MainThreadQueue::close()
{
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
    }
    m_waitEnded.notify_all();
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
