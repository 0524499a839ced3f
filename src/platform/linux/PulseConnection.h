#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

struct pa_context;
struct pa_threaded_mainloop;

namespace talvenor {

// The program's one connection to the sound server, with its own event thread (a threaded
// main loop). Every libpulse user in the program shares it.
//
// Lock and thread contract:
// - `context()` may be used only while holding the main-loop lock (a `Locker`), or inside a
//   libpulse callback, which the event thread already runs with the lock held.
// - `wait()` needs the lock and must never run on the event thread: a callback that waited
//   would stop the very thread that has to wake it. Callbacks only start further asynchronous
//   operations and `signal()`.
// - Event listeners run on the event thread with the lock held.
class PulseConnection {
public:
    // The shared connection, connecting on first use (and again after every user dropped it).
    // Null, with the reason in `errorMessage`, when no server can be reached.
    static std::shared_ptr<PulseConnection> shared(QString *errorMessage = nullptr);
    ~PulseConnection();

    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    class Locker {
    public:
        explicit Locker(PulseConnection &connection);
        ~Locker();
        Locker(const Locker &) = delete;
        Locker &operator=(const Locker &) = delete;

    private:
        PulseConnection &m_connection;
    };

    pa_context *context() const { return m_context; }
    // Wakes every thread blocked in wait(). Lock held.
    void signal();
    // Blocks until signal(). Lock held; never on the event thread.
    void wait();
    bool isEventThread() const;

    // `facilityAndType` is libpulse's pa_subscription_event_type_t; `index` the object's index.
    using EventListener = std::function<void(int facilityAndType, quint32 index)>;
    // Both with the lock held. The subscription covers sources, source outputs and the server.
    int addEventListener(EventListener listener);
    void removeEventListener(int listenerId);

private:
    PulseConnection() = default;
    bool connect(QString *errorMessage);
    void dispatchEvent(int facilityAndType, quint32 index);

    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    int m_nextListenerId = 1;
    std::map<int, EventListener> m_listeners; // guarded by the main-loop lock

    friend struct PulseConnectionCallbacks;
};

} // namespace talvenor
