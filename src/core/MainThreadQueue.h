#pragma once

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace talvenor {

class MainLoopWakeUp;

// Work that other threads hand to the application's main thread, run there in the order it
// came. The work crosses under a lock of ours and the main thread is woken through a wake-up
// channel of ours (MainLoopWakeUp), so no data of ours and no event of Qt's passes between threads inside Qt: the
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
    // Runs `work` on the main thread and returns true once it ran; at once on the main thread.
    // Returns false without running it once the main thread has closed the queue, also when the
    // caller was already waiting: the main thread may be joining the caller's thread.
    bool runAndWait(const std::function<void()> &work);
    // Main thread, when its event loop has ended for good: work waited for is never run, and
    // every waiting caller is let go.
    void close();

private:
    MainThreadQueue();
    ~MainThreadQueue() override;

    void runPending();

    std::unique_ptr<MainLoopWakeUp> m_wakeUp; // made on the main thread; wake() from any

    std::mutex m_lock;
    std::vector<std::function<void()>> m_pending; // guarded by m_lock
    bool m_closed = false;                         // guarded by m_lock
    std::condition_variable m_waitEnded;           // a waited-for item ran, or the queue closed
};

} // namespace talvenor
