/*
 * Keeps a list of the sound server's microphones and the name of its default source, and tells
 * listeners when either changes. A source or server event or a new connection calls
 * startRefresh(), which asks for the server information and then the source list, callback by
 * callback on the event thread. finish() passes the result to publish(), which replaces the
 * snapshot and queues the signals; the queries read just that snapshot. Where both locks are
 * needed, the main-loop lock is taken before m_snapshotMutex.
 */
#include "platform/linux/PulseAudioDeviceCatalog.h"

#include "platform/linux/PulseConnection.h"

#include <QMetaObject>
#include <QMutexLocker>

#include <pulse/pulseaudio.h>

namespace talvenor {

// One refresh in flight at a time: the server information first (for the default source), then
// the source list. Events that arrive meanwhile only ask for one more pass.
struct PulseAudioDeviceCatalog::Refresh {
    PulseAudioDeviceCatalog *catalog = nullptr;
    // An owned reference to the current request, kept so that the destructor can cancel it.
    pa_operation *operation = nullptr;
    bool isRunning = false;
    // A flag, not a count: three events during one pass lead to one further pass.
    bool runAgain = false;
    QString defaultSourceName;
    QList<AudioSourceDescription> devices;

    // Takes over the caller's reference to next and releases the previous one. It may run inside
    // the previous operation's own callback, as the library holds its own reference there.
    void setOperation(pa_operation *next)
    {
        if (operation)
            pa_operation_unref(operation);
        operation = next;
    }

    static void onServerInfo(pa_context *context, const pa_server_info *info, void *userdata)
    {
        auto *refresh = static_cast<Refresh *>(userdata);
        // info is null when the request failed; the pass then goes on to the list without a
        // default name.
        refresh->defaultSourceName = info && info->default_source_name ? QString::fromUtf8(info->default_source_name)
                                                                       : QString();
        refresh->devices.clear();
        refresh->setOperation(pa_context_get_source_info_list(context, &Refresh::onSourceInfo, refresh));
        // No callback will come without an operation, so the pass is ended here. Otherwise
        // isRunning would stay set and block later refreshes.
        if (!refresh->operation)
            refresh->finish();
    }

    static void onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
    {
        auto *refresh = static_cast<Refresh *>(userdata);
        // Positive at the end of the list, negative on an error; both finish the pass with what
        // has been collected.
        if (eol != 0) {
            refresh->finish();
            return;
        }
        // A monitor records what an output plays; it is not a microphone.
        if (!info || info->monitor_of_sink != PA_INVALID_INDEX)
            return;
        // A missing property comes back as null, which becomes an empty string here.
        auto property = [info](const char *key) { return QString::fromUtf8(pa_proplist_gets(info->proplist, key)); };
        AudioSourceDescription device;
        device.deviceNumber = info->index;
        // The server gives its default source by this same name, which is how defaultInputDevice()
        // finds it.
        device.uid = QString::fromUtf8(info->name);
        device.name = QString::fromUtf8(info->description);
        device.manufacturer = property(PA_PROP_DEVICE_VENDOR_NAME);
        device.modelId = property(PA_PROP_DEVICE_PRODUCT_NAME);
        if (device.modelId.isEmpty())
            device.modelId = property(PA_PROP_DEVICE_PRODUCT_ID);
        device.transportType = PulseAudioDeviceCatalog::transportTypeFor(
            property(PA_PROP_DEVICE_BUS), property(PA_PROP_DEVICE_API), property(PA_PROP_DEVICE_FORM_FACTOR));
        // A listed source can deliver audio whether it is running, idle or suspended.
        device.isAlive = true;
        device.inputChannelCount = info->sample_spec.channels;
        refresh->devices.append(device);
    }

    void finish()
    {
        setOperation(nullptr);
        // Cleared before startRefresh() below, which would otherwise just set runAgain and return.
        isRunning = false;
        catalog->publish(std::move(devices), defaultSourceName);
        devices.clear();
        if (runAgain) {
            // Reset before the new pass; left set, it would make every pass start another.
            runAgain = false;
            catalog->startRefresh();
        }
    }
};

std::unique_ptr<PulseAudioDeviceCatalog> PulseAudioDeviceCatalog::create(QString *errorMessage, QObject *parent)
{
    auto connection = PulseConnection::shared(errorMessage);
    if (!connection)
        return nullptr;
    std::unique_ptr<PulseAudioDeviceCatalog> catalog(new PulseAudioDeviceCatalog(connection, parent));
    // The first snapshot is taken before the catalog is handed out, so its first answers are real.
    PulseConnection::Locker locker(*connection);
    catalog->startRefresh();
    // Ends with the first publish(), which also happens, with an empty list, when a request cannot
    // be issued or the connection is lost.
    for (;;) {
        {
            // The mutex is released before waiting, because publish() needs it on the event thread
            // to store the snapshot.
            QMutexLocker snapshot(&catalog->m_snapshotMutex);
            if (catalog->m_hasSnapshot)
                break;
        }
        connection->wait();
    }
    return catalog;
}

PulseAudioDeviceCatalog::PulseAudioDeviceCatalog(std::shared_ptr<PulseConnection> connection, QObject *parent)
    : AudioDeviceCatalog(parent)
    , m_connection(std::move(connection))
    , m_refresh(std::make_unique<Refresh>())
{
    // Set before the listeners exist, since a refresh they start ends in a call through this
    // pointer.
    m_refresh->catalog = this;
    PulseConnection::Locker locker(*m_connection);
    m_listenerId = m_connection->addEventListener([this](int facilityAndType, quint32) {
        // The value combines what changed with how. A removed source is 0x01 | 0x20 = 0x21, and
        // the mask leaves 0x01, the source facility.
        const int facility = facilityAndType & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        // Server events count because a change of the default source is announced as one.
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SERVER)
            startRefresh();
    });
    // Without a server there are no devices: the list empties at once, and is read again on
    // the new connection.
    m_connectionListenerId = m_connection->addConnectionListener([this](bool isConnected) {
        if (isConnected) {
            startRefresh();
            return;
        }
        m_refresh->setOperation(nullptr);
        // The old request will get no answer any more. If this stayed set, startRefresh() on the
        // new connection would only note another pass and never ask.
        m_refresh->isRunning = false;
        m_refresh->runAgain = false;
        m_refresh->devices.clear();
        publish({}, {});
    });
}

// Holding the lock keeps callbacks out. The listeners go first so that no new refresh starts, then
// the pending request is cancelled because its callback holds a plain pointer to m_refresh.
PulseAudioDeviceCatalog::~PulseAudioDeviceCatalog()
{
    PulseConnection::Locker locker(*m_connection);
    m_connection->removeEventListener(m_listenerId);
    m_connection->removeConnectionListener(m_connectionListenerId);
    if (m_refresh->operation)
        pa_operation_cancel(m_refresh->operation);
    m_refresh->setOperation(nullptr);
}

// Call with the main-loop lock held. Returns without waiting; the result arrives later through
// publish().
void PulseAudioDeviceCatalog::startRefresh()
{
    if (m_refresh->isRunning) {
        m_refresh->runAgain = true;
        return;
    }
    if (!m_connection->isReady())
        return; // read again once connected
    m_refresh->isRunning = true;
    m_refresh->setOperation(pa_context_get_server_info(m_connection->context(), &Refresh::onServerInfo, m_refresh.get()));
    if (!m_refresh->operation) {
        m_refresh->isRunning = false;
        m_refresh->runAgain = false;
        // An empty list is published rather than nothing, which also wakes a create() that is
        // waiting for its first snapshot.
        publish({}, {});
    }
}

void PulseAudioDeviceCatalog::publish(QList<AudioSourceDescription> devices, QString defaultSourceName)
{
    bool listChanged = false;
    bool defaultChanged = false;
    {
        QMutexLocker locker(&m_snapshotMutex);
        // Devices are compared by number and uid, in order. A new description alone is stored but
        // sends no signal; a source added to the list does.
        auto numbersAndUids = [](const QList<AudioSourceDescription> &list) {
            QList<QPair<quint32, QString>> keys;
            for (const auto &device : list)
                keys.append({device.deviceNumber, device.uid});
            return keys;
        };
        // The first snapshot has nothing to be compared with, so it sends no signal.
        if (m_hasSnapshot) {
            listChanged = numbersAndUids(m_devices) != numbersAndUids(devices);
            defaultChanged = m_defaultSourceName != defaultSourceName;
        }
        m_devices = std::move(devices);
        m_defaultSourceName = std::move(defaultSourceName);
        m_hasSnapshot = true;
    }
    // Wakes create(), after the mutex is free again so that it can read m_hasSnapshot at once.
    m_connection->signal();
    // Queued because this can run on the event thread with the main-loop lock held. The slots run
    // later in the catalog's thread, and Qt discards the call if the catalog is gone by then.
    if (listChanged)
        QMetaObject::invokeMethod(this, [this] { Q_EMIT deviceListChanged(); }, Qt::QueuedConnection);
    if (defaultChanged)
        QMetaObject::invokeMethod(this, [this] { Q_EMIT defaultInputDeviceChanged(); }, Qt::QueuedConnection);
}

QList<quint32> PulseAudioDeviceCatalog::deviceNumbers() const
{
    QMutexLocker locker(&m_snapshotMutex);
    QList<quint32> numbers;
    for (const auto &device : m_devices)
        numbers.append(device.deviceNumber);
    return numbers;
}

// Returns a copy made under the mutex, so it stays valid when the next refresh replaces the list.
std::optional<AudioSourceDescription> PulseAudioDeviceCatalog::device(quint32 deviceNumber) const
{
    QMutexLocker locker(&m_snapshotMutex);
    for (const auto &device : m_devices) {
        if (device.deviceNumber == deviceNumber)
            return device;
    }
    return std::nullopt;
}

std::optional<quint32> PulseAudioDeviceCatalog::defaultInputDevice() const
{
    QMutexLocker locker(&m_snapshotMutex);
    for (const auto &device : m_devices) {
        if (device.uid == m_defaultSourceName)
            return device.deviceNumber;
    }
    // No default, or the default is a monitor: there is no default microphone to read.
    return std::nullopt;
}

// The order decides: a "usb" bus gives kUsb even with an "internal" form factor. The "bluez" API
// identifies Bluetooth sources that report no bus.
quint32 PulseAudioDeviceCatalog::transportTypeFor(const QString &bus, const QString &api, const QString &formFactor)
{
    if (bus == QLatin1String("usb"))
        return transportType::kUsb;
    if (bus == QLatin1String("bluetooth") || api == QLatin1String("bluez"))
        return transportType::kBluetooth;
    if (bus == QLatin1String("pci") || bus == QLatin1String("platform") || bus == QLatin1String("isa")
        || formFactor == QLatin1String("internal"))
        return transportType::kBuiltIn;
    if (bus == QLatin1String("virtual") || api == QLatin1String("null") || api == QLatin1String("virtual"))
        return transportType::kVirtual;
    // No rule matched, for example because the source has none of these properties.
    return 0;
}

} // namespace talvenor
