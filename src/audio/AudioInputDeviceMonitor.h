#pragma once

#include <QMetaObject>
#include <QObject>

namespace talvenor {

class AudioDeviceCatalog;
class AudioDeviceManager;
class AudioInputDeviceList;
class AudioInputDeviceRoutingService;
class PreferredDeviceGuard;

// Follows the sound server's device list and default input: every change invalidates what was
// prepared for the old topology, refreshes the published list, announces itself and checks
// the preferred microphone. Main thread only.
class AudioInputDeviceMonitor : public QObject {
    Q_OBJECT
public:
    AudioInputDeviceMonitor(AudioDeviceCatalog &catalog, const AudioInputDeviceList &devices,
                            AudioInputDeviceRoutingService &routing, AudioDeviceManager &deviceManager,
                            PreferredDeviceGuard &guard, QObject *parent = nullptr);

    void startDeviceMonitors();
    void stopDeviceMonitors();
    bool isMonitoring() const { return bool(m_deviceListConnection) || bool(m_defaultInputConnection); }

    void handleTopologyChange(const QString &trigger);

Q_SIGNALS:
    // After every topology change; the capture engine and the onboarding route monitor listen.
    void audioInputTopologyDidChange();

private:
    AudioDeviceCatalog &m_catalog;
    const AudioInputDeviceList &m_devices;
    AudioInputDeviceRoutingService &m_routing;
    AudioDeviceManager &m_deviceManager;
    PreferredDeviceGuard &m_guard;
    QMetaObject::Connection m_deviceListConnection;
    QMetaObject::Connection m_defaultInputConnection;
};

} // namespace talvenor
