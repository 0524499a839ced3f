/*
 * Keeps one libpulse context connected on a threaded main loop and connects it again after a loss.
 * The first connection blocks its caller in waitUntilReady() while the event thread drives the
 * context. State changes reach handleContextState(), which either marks the context ready,
 * subscribes and tells the listeners, or arms a timer that leads back to startConnecting(). Both
 * threads work on the same context, flags and timer, so these steps rely on the main-loop lock.
 */
#include "platform/linux/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <sys/time.h>

#include <vector>

namespace talvenor {

namespace {

constexpr std::chrono::milliseconds kFirstReconnectDelay{250};
constexpr std::chrono::milliseconds kLongestReconnectDelay{5000};

} // namespace

struct PulseConnectionCallbacks {
    static void contextState(pa_context *context, void *userdata)
    {
        auto *connection = static_cast<PulseConnection *>(userdata);
        if (context == connection->m_context)
            connection->handleContextState();
        pa_threaded_mainloop_signal(connection->m_mainloop, 0);
    }

    static void subscription(pa_context *, pa_subscription_event_type_t type, uint32_t index, void *userdata)
    {
        static_cast<PulseConnection *>(userdata)->dispatchEvent(int(type), index);
    }

    static void reconnect(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *userdata)
    {
        // The event is freed and its pointer cleared before anything else: scheduleReconnect()
        // does nothing while the pointer is set, and the destructor would free the event a second
        // time.
        api->time_free(event);
        auto *connection = static_cast<PulseConnection *>(userdata);
        connection->m_reconnectEvent = nullptr;
        // A context that is connecting or ready is never replaced: that would cut off every
        // stream on it without a word to the listeners.
        if (connection->m_isClosing || connection->m_isConnecting || connection->m_isReady)
            return;
        // The lost context goes first; a new one is made in its place. A connection refused at
        // once has already failed through the state callback, which scheduled the next try.
        if (!connection->startConnecting())
            connection->scheduleReconnect();
    }
};

std::shared_ptr<PulseConnection> PulseConnection::shared(QString *errorMessage)
{
    static std::mutex mutex;
    static std::weak_ptr<PulseConnection> current;
    // Held through the whole first connection, so a second caller waits for it and then shares it
    // if it succeeded.
    std::lock_guard guard(mutex);
    if (auto existing = current.lock())
        return existing;
    std::shared_ptr<PulseConnection> connection(new PulseConnection);
    if (!connection->connect(errorMessage))
        return nullptr;
    // Only a weak reference is kept, and only after success: the users own the connection, and
    // after a failed attempt the next call tries again.
    current = connection;
    return connection;
}

bool PulseConnection::connect(QString *errorMessage)
{
    auto fail = [errorMessage](const QString &message) {
        if (errorMessage)
            *errorMessage = message;
        return false;
    };
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        return fail(QStringLiteral("cannot create the sound-server event loop"));
    pa_threaded_mainloop_set_name(m_mainloop, "talvenor-pulse");
    if (pa_threaded_mainloop_start(m_mainloop) < 0)
        return fail(QStringLiteral("cannot start the sound-server event thread"));

    Locker locker(*this);
    if (!startConnecting())
        return fail(QStringLiteral("cannot connect to the sound server"));
    if (!waitUntilReady()) {
        const QString reason = m_context ? QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))
                                         : QStringLiteral("connection refused");
        m_isClosing = true; // no reconnection: the caller gives up on this connection
        return fail(reason);
    }
    return true;
}

bool PulseConnection::startConnecting()
{
    dropContext();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Talvenor");
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, &PulseConnectionCallbacks::contextState, this);
    pa_context_set_subscribe_callback(m_context, &PulseConnectionCallbacks::subscription, this);
    // Set before the call because libpulse may report a failure through the state callback inside
    // pa_context_connect(); setting it afterwards would overwrite the cleared flag.
    m_isConnecting = true;
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        m_isConnecting = false;
        dropContext();
        return false;
    }
    return true;
}

void PulseConnection::dropContext()
{
    if (!m_context)
        return;
    // The callbacks are detached first, since disconnecting terminates the context, which
    // handleContextState() would take for a loss and answer with another reconnect.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    m_isReady = false;
}

void PulseConnection::handleContextState()
{
    const pa_context_state_t state = pa_context_get_state(m_context);
    if (state == PA_CONTEXT_READY) {
        m_isConnecting = false;
        m_isReady = true;
        m_backoff = std::chrono::milliseconds(0);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT
                                                 | PA_SUBSCRIPTION_MASK_SERVER);
        // A subscription belongs to its context, so each new context needs its own. Dropping the
        // operation reference does not cancel the request; its result is not waited for.
        if (pa_operation *operation = pa_context_subscribe(m_context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
        dispatchConnection(true);
        return;
    }
    if (PA_CONTEXT_IS_GOOD(state))
        return;
    // Failed or terminated: the context is dropped (later, outside its own callback) and made
    // again after the back-off.
    const bool wasReady = m_isReady;
    m_isConnecting = false;
    m_isReady = false;
    // An attempt that failed before the context became ready is no loss to the listeners, so only
    // the end of a ready connection is announced.
    if (wasReady)
        dispatchConnection(false);
    if (!m_isClosing)
        scheduleReconnect();
}

void PulseConnection::scheduleReconnect()
{
    // One try at a time: a second timer would replace the context the first one connected.
    if (m_reconnectEvent)
        return;
    // Successive failures wait 250, 500, 1000, 2000, 4000 and then 5000 ms, as doubling 4000 gives
    // 8000, which is cut to the limit. A context that becomes ready sets the back-off to zero, so
    // the next loss starts at 250 again.
    m_backoff = m_backoff.count() == 0 ? kFirstReconnectDelay : std::min(m_backoff * 2, kLongestReconnectDelay);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_mainloop);
    struct timeval when;
    gettimeofday(&when, nullptr);
    pa_timeval_add(&when, pa_usec_t(std::chrono::microseconds(m_backoff).count()));
    m_reconnectEvent = api->time_new(api, &when, &PulseConnectionCallbacks::reconnect, this);
}

bool PulseConnection::waitUntilReady()
{
    // The wait releases the lock while it blocks, and any signal on this main loop can end it, so
    // the flags are tested again each time. With no attempt under way the loop is skipped, giving
    // false during the back-off.
    while (m_isConnecting && !m_isReady)
        pa_threaded_mainloop_wait(m_mainloop);
    return m_isReady;
}

PulseConnection::~PulseConnection()
{
    if (m_mainloop) {
        pa_threaded_mainloop_lock(m_mainloop);
        m_isClosing = true;
        if (m_reconnectEvent) {
            pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_mainloop);
            api->time_free(m_reconnectEvent);
            m_reconnectEvent = nullptr;
        }
        dropContext();
        pa_threaded_mainloop_unlock(m_mainloop);
        // Stopping joins the event thread, which needs the lock to finish, so the lock is released
        // first. The last reference must not be dropped on the event thread, which cannot join
        // itself.
        pa_threaded_mainloop_stop(m_mainloop);
        pa_threaded_mainloop_free(m_mainloop);
    }
}

PulseConnection::Locker::Locker(PulseConnection &connection)
    : m_connection(connection)
{
    pa_threaded_mainloop_lock(m_connection.m_mainloop);
}

PulseConnection::Locker::~Locker()
{
    pa_threaded_mainloop_unlock(m_connection.m_mainloop);
}

void PulseConnection::signal()
{
    pa_threaded_mainloop_signal(m_mainloop, 0);
}

void PulseConnection::wait()
{
    pa_threaded_mainloop_wait(m_mainloop);
}

bool PulseConnection::isEventThread() const
{
    return pa_threaded_mainloop_in_thread(m_mainloop) != 0;
}

int PulseConnection::addEventListener(EventListener listener)
{
    // Both kinds of listener draw from this one counter and ids are not reused, so an id copied by
    // callEach() cannot come to mean a listener added later.
    const int id = m_nextListenerId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void PulseConnection::removeEventListener(int listenerId)
{
    m_listeners.erase(listenerId);
}

int PulseConnection::addConnectionListener(ConnectionListener listener)
{
    const int id = m_nextListenerId++;
    m_connectionListeners.emplace(id, std::move(listener));
    return id;
}

void PulseConnection::removeConnectionListener(int listenerId)
{
    m_connectionListeners.erase(listenerId);
}

namespace {

// A listener may remove itself while it runs, so the ids are walked from a copy.
template <typename Listener, typename... Arguments>
void callEach(std::map<int, Listener> &listeners, Arguments... arguments)
{
    std::vector<int> ids;
    // Listeners added during the walk are not in the copy and first run at the next dispatch. If
    // listener 1 of 1, 2 and 3 removes 2, the lookup misses 2 and goes on to 3.
    for (const auto &entry : listeners)
        ids.push_back(entry.first);
    for (int id : ids) {
        const auto found = listeners.find(id);
        if (found == listeners.end())
            continue;
        // Called through a copy, because a listener that removes itself destroys the map's
        // function object while it is still running.
        const Listener listener = found->second;
        listener(arguments...);
    }
}

} // namespace

void PulseConnection::dispatchEvent(int facilityAndType, quint32 index)
{
    callEach(m_listeners, facilityAndType, index);
}

void PulseConnection::dispatchConnection(bool isConnected)
{
    callEach(m_connectionListeners, isConnected);
}

} // namespace talvenor
