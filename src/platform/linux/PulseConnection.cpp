#include "platform/linux/PulseConnection.h"

#include <pulse/pulseaudio.h>

namespace talvenor {

struct PulseConnectionCallbacks {
    static void contextState(pa_context *, void *userdata)
    {
        auto *connection = static_cast<PulseConnection *>(userdata);
        pa_threaded_mainloop_signal(connection->m_mainloop, 0);
    }

    static void subscription(pa_context *, pa_subscription_event_type_t type, uint32_t index, void *userdata)
    {
        static_cast<PulseConnection *>(userdata)->dispatchEvent(int(type), index);
    }
};

std::shared_ptr<PulseConnection> PulseConnection::shared(QString *errorMessage)
{
    static std::mutex mutex;
    static std::weak_ptr<PulseConnection> current;
    std::lock_guard guard(mutex);
    if (auto existing = current.lock())
        return existing;
    std::shared_ptr<PulseConnection> connection(new PulseConnection);
    if (!connection->connect(errorMessage))
        return nullptr;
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
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Talvenor");
    if (!m_context)
        return fail(QStringLiteral("cannot create a sound-server context"));
    pa_context_set_state_callback(m_context, &PulseConnectionCallbacks::contextState, this);
    pa_context_set_subscribe_callback(m_context, &PulseConnectionCallbacks::subscription, this);
    if (pa_threaded_mainloop_start(m_mainloop) < 0)
        return fail(QStringLiteral("cannot start the sound-server event thread"));

    Locker locker(*this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            return fail(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
        pa_threaded_mainloop_wait(m_mainloop);
    }
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT
                                             | PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation *operation = pa_context_subscribe(m_context, mask, nullptr, nullptr))
        pa_operation_unref(operation);
    return true;
}

PulseConnection::~PulseConnection()
{
    if (m_mainloop && m_context) {
        pa_threaded_mainloop_lock(m_mainloop);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_threaded_mainloop_unlock(m_mainloop);
    }
    if (m_mainloop)
        pa_threaded_mainloop_stop(m_mainloop);
    if (m_context)
        pa_context_unref(m_context);
    if (m_mainloop)
        pa_threaded_mainloop_free(m_mainloop);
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
    const int id = m_nextListenerId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void PulseConnection::removeEventListener(int listenerId)
{
    m_listeners.erase(listenerId);
}

void PulseConnection::dispatchEvent(int facilityAndType, quint32 index)
{
    // A listener may remove itself while it runs, so walk a copy of the ids.
    std::vector<int> ids;
    for (const auto &entry : m_listeners)
        ids.push_back(entry.first);
    for (int id : ids) {
        auto found = m_listeners.find(id);
        if (found == m_listeners.end())
            continue;
        const EventListener listener = found->second;
        listener(facilityAndType, index);
    }
}

} // namespace talvenor
