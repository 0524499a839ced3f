#pragma once

#include <QObject>

#include <functional>
#include <mutex>
#include <vector>

class QSocketNotifier;

namespace talvenor {

// Work that other threads hand to the application's main thread, run there in the order it
// came. The work crosses under a lock of ours and the main thread is woken through an eventfd
// of ours, so no data of ours and no event of Qt's passes between threads inside Qt: the
// distribution's Qt is not built with ThreadSanitizer, which cannot see the locks of Qt's event
// queue and would report its own lists and events as races. Hops to the main thread from
// capture, warm-up and worker threads go through here.
//
// Thread contract: post and runAndWait from any thread; the work runs on the main thread from
// its event loop. shared() attaches to the main thread; the first call should come from there
// (main() and the test programs' main call it first).
class MainThreadQueue : public QObject {
    Q_OBJECT
public:
    static MainThreadQueue &shared();

    // Runs `work` on the main thread, later, from its event loop (also when called there).
    void post(std::function<void()> work);
    // The same, dropped if `context` (a main-thread object, alive when this is called) is gone
    // by then.
    void post(QObject *context, std::function<void()> work);
    // Runs `work` on the main thread and returns once it ran; at once on the main thread. The
    // main thread must not be waiting for the caller.
    void runAndWait(const std::function<void()> &work);

private:
    MainThreadQueue();
    ~MainThreadQueue() override;

    void attachToMainThread();
    void wake();
    void runPending();

    int m_wakeFd = -1;
    QSocketNotifier *m_notifier = nullptr; // main thread only

    std::mutex m_lock;
    std::vector<std::function<void()>> m_pending; // guarded by m_lock
};

} // namespace talvenor
