/*
 * Keeps a list of input devices in memory behind one mutex and answers the queries with copies
 * taken under it. The edits that signal change the list inside a locked block and emit after that
 * block has ended, because the mutex is not recursive and a directly connected slot may call
 * straight back into a query. updateDevice and addUndescribedNumber change the data without
 * emitting anything.
 */
#include "FakeAudioDeviceCatalog.h"

#include <QMutexLocker>

namespace talvenor::testing {

quint32 FakeAudioDeviceCatalog::addDevice(const QString &uid, const QString &name, const QString &manufacturer,
                                          quint32 transport, int channels, bool isAlive)
{
    AudioSourceDescription device;
    {
        // The number is taken in a locked block of its own, since addRaw locks the same mutex
        // again. On a new catalog this gives 40 and leaves the counter at 41.
        QMutexLocker locker(&m_mutex);
        device.deviceNumber = m_nextNumber++;
    }
    device.uid = uid;
    device.name = name;
    device.manufacturer = manufacturer;
    device.transportType = transport;
    device.inputChannelCount = channels;
    device.isAlive = isAlive;
    addRaw(device);
    return device.deviceNumber;
}

void FakeAudioDeviceCatalog::addRaw(const AudioSourceDescription &device)
{
    {
        QMutexLocker locker(&m_mutex);
        m_devices.append(device);
        // Keeps later numbers above one chosen by the caller: a raw device 50 makes the next
        // addDevice return 51, while a raw device 7 leaves the counter at 40.
        m_nextNumber = std::max(m_nextNumber, device.deviceNumber + 1);
    }
    Q_EMIT deviceListChanged();
}

void FakeAudioDeviceCatalog::removeDevice(quint32 deviceNumber)
{
    bool defaultChanged = false;
    {
        QMutexLocker locker(&m_mutex);
        m_devices.removeIf([deviceNumber](const auto &device) { return device.deviceNumber == deviceNumber; });
        if (m_default == deviceNumber) {
            // The first device still listed takes over as default; when none is left there is no
            // default. Undescribed numbers are not considered.
            m_default = m_devices.isEmpty() ? std::nullopt : std::optional(m_devices.first().deviceNumber);
            defaultChanged = true;
        }
    }
    // Both signals follow the edit, so a slot on either one already sees the device gone and the
    // new default in place.
    if (defaultChanged)
        Q_EMIT defaultInputDeviceChanged();
    Q_EMIT deviceListChanged();
}

void FakeAudioDeviceCatalog::updateDevice(quint32 deviceNumber, const std::function<void(AudioSourceDescription &)> &change)
{
    QMutexLocker locker(&m_mutex);
    for (auto &device : m_devices) {
        // The callback runs with the mutex held, so it must not call back into the catalog: that
        // would deadlock.
        if (device.deviceNumber == deviceNumber)
            change(device);
    }
}

void FakeAudioDeviceCatalog::setDefaultInputDevice(std::optional<quint32> deviceNumber)
{
    {
        QMutexLocker locker(&m_mutex);
        m_default = deviceNumber;
    }
    Q_EMIT defaultInputDeviceChanged();
}

void FakeAudioDeviceCatalog::addUndescribedNumber(quint32 deviceNumber)
{
    QMutexLocker locker(&m_mutex);
    m_undescribed.append(deviceNumber);
}

QList<quint32> FakeAudioDeviceCatalog::deviceNumbers() const
{
    QMutexLocker locker(&m_mutex);
    QList<quint32> numbers;
    for (const auto &device : m_devices)
        numbers.append(device.deviceNumber);
    // These come after the described devices, and device() returns nothing for them unless a
    // device with the same number was added.
    numbers.append(m_undescribed);
    return numbers;
}

std::optional<AudioSourceDescription> FakeAudioDeviceCatalog::device(quint32 deviceNumber) const
{
    QMutexLocker locker(&m_mutex);
    for (const auto &device : m_devices) {
        if (device.deviceNumber == deviceNumber)
            return device;
    }
    return std::nullopt;
}

std::optional<quint32> FakeAudioDeviceCatalog::defaultInputDevice() const
{
    QMutexLocker locker(&m_mutex);
    return m_default;
}

} // namespace talvenor::testing
