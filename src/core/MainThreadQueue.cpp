#include "core/MainThreadQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <future>

#include <sys/eventfd.h>
#include <unistd.h>

namespace talvenor {

MainThreadQueue &MainThreadQueue::shared()
{
    // Never destroyed, like the application's other process-wide services: late work at
    // shutdown still has somewhere to go.
    static MainThreadQueue *queue = [] {
        auto *created = new MainThreadQueue;
        QCoreApplication *application = QCoreApplication::instance();
        if (!application || QThread::currentThread() == application->thread()) {
            created->attachToMainThread();
        } else {
            // Reached first from another thread: the notifier is made on the main thread, and
            // the work posted meanwhile waits in the queue (its eventfd stays readable).
            created->moveToThread(application->thread());
            QMetaObject::invokeMethod(created, &MainThreadQueue::attachToMainThread, Qt::QueuedConnection);
        }
        return created;
    }();
    return *queue;
}

MainThreadQueue::MainThreadQueue()
    : m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

MainThreadQueue::~MainThreadQueue()
{
    delete m_notifier;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void MainThreadQueue::attachToMainThread()
{
    if (m_notifier || m_wakeFd < 0)
        return;
    m_notifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &MainThreadQueue::runPending);
}

void MainThreadQueue::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_lock);
        m_pending.push_back(std::move(work));
    }
    wake();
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

void MainThreadQueue::wake()
{
    if (m_wakeFd >= 0)
        ::eventfd_write(m_wakeFd, 1);
}

void MainThreadQueue::runPending()
{
    eventfd_t count = 0;
    ::eventfd_read(m_wakeFd, &count);
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(m_lock);
        work.swap(m_pending);
    }
    for (const auto &step : work)
        step();
}

} // namespace talvenor
