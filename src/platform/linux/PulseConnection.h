#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

struct pa_context;
struct pa_time_event;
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
// - Event and connection listeners run on the event thread with the lock held.
//
// When the server goes away (it ended or restarted), the context is dropped and a new one is
// connected on the event thread after a back-off that doubles from 250 ms up to 5 s; the
// subscription is renewed and connection listeners hear of the loss and of the return. Streams
// of the lost context fail and report it themselves.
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
    bool isReady() const { return m_isReady; }
    // Lock held, not on the event thread. Waits for a reconnection in progress (a use does not
    // wait out the back-off); true when the context is ready.
    bool waitUntilReady();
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

    using ConnectionListener = std::function<void(bool isConnected)>;
    // Both with the lock held.
    int addConnectionListener(ConnectionListener listener);
    void removeConnectionListener(int listenerId);

private:
    PulseConnection() = default;
    bool connect(QString *errorMessage);
    // Lock held: a new context, connecting; its state callback takes it from there.
    bool startConnecting();
    void dropContext();
    void handleContextState();
    void scheduleReconnect();
    void dispatchEvent(int facilityAndType, quint32 index);
    void dispatchConnection(bool isConnected);

    pa_threaded_mainloop *m_mainloop = nullptr;
    // Guarded by the main-loop lock, as everything below.
    pa_context *m_context = nullptr;
    bool m_isReady = false;
    bool m_isConnecting = false;
    bool m_isClosing = false;
    std::chrono::milliseconds m_backoff{0};
    pa_time_event *m_reconnectEvent = nullptr; // the one pending try, if any
    int m_nextListenerId = 1;
    std::map<int, EventListener> m_listeners;
    std::map<int, ConnectionListener> m_connectionListeners;

    friend struct PulseConnectionCallbacks;
};

} // namespace talvenor
