/*
 * Reads the device list on the calling thread, then stores and announces it from the object's own
 * event loop.
 */
#include "audio/AudioDeviceManager.h"

#include "audio/AudioInputDeviceList.h"

#include <QMetaObject>

namespace talvenor {

AudioDeviceManager::AudioDeviceManager(const AudioInputDeviceList &devices, QObject *parent)
    : QObject(parent)
    , m_devices(devices)
{
    refresh();
}

void AudioDeviceManager::refresh()
{
    const QList<AudioInputDevice> devices = m_devices.currentInputDevices();
    // Queued even on the same thread, so the constructor's refresh cannot emit before its creator
    // can connect.
    QMetaObject::invokeMethod(this, [this, devices] { publish(devices); }, Qt::QueuedConnection);
}

void AudioDeviceManager::publish(const QList<AudioInputDevice> &devices)
{
    m_availableDevices = devices;
    Q_EMIT availableDevicesChanged();
}

} // namespace talvenor
