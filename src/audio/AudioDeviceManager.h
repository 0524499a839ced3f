#pragma once

#include "audio/AudioInputDevice.h"

#include <QObject>

namespace talvenor {

class AudioInputDeviceList;

// The microphone list for the screens that let the user pick one. Published on the main thread.
class AudioDeviceManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<talvenor::AudioInputDevice> availableDevices READ availableDevices NOTIFY availableDevicesChanged)
public:
    // Refreshes once at creation; the list is published asynchronously.
    explicit AudioDeviceManager(const AudioInputDeviceList &devices, QObject *parent = nullptr);

    QList<AudioInputDevice> availableDevices() const { return m_availableDevices; }

    // Builds the list on the calling thread and publishes it on the main thread; successive
    // calls publish in call order.
    void refresh();

Q_SIGNALS:
    void availableDevicesChanged();

private:
    void publish(const QList<AudioInputDevice> &devices);

    const AudioInputDeviceList &m_devices;
    QList<AudioInputDevice> m_availableDevices;
};

} // namespace talvenor
