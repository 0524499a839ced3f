/*
 * Connects two catalog signals, device list and default input, to one handler that brings the rest
 * of the audio code up to date. The handler works in a fixed order: drop prepared state, refresh
 * the published list, announce the change, then deal with the preferred microphone. Both
 * connections are kept so that monitoring can be stopped and started again.
 */
#include "audio/AudioInputDeviceMonitor.h"

#include "audio/AudioDeviceManager.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioLogging.h"
#include "audio/PreferredDeviceGuard.h"
#include "platform/AudioDeviceCatalog.h"

namespace talvenor {

namespace {
// The sound server has no status number for "cannot report changes".
constexpr int kMonitorUnavailableStatus = -1;
} // namespace

AudioInputDeviceMonitor::AudioInputDeviceMonitor(AudioDeviceCatalog &catalog, const AudioInputDeviceList &devices,
                                                 AudioInputDeviceRoutingService &routing,
                                                 AudioDeviceManager &deviceManager, PreferredDeviceGuard &guard,
                                                 QObject *parent)
    : QObject(parent)
    , m_catalog(catalog)
    , m_devices(devices)
    , m_routing(routing)
    , m_deviceManager(deviceManager)
    , m_guard(guard)
{
}

void AudioInputDeviceMonitor::startDeviceMonitors()
{
    // Dropping earlier connections first keeps a repeated start from running the handler twice for
    // each change.
    stopDeviceMonitors();
    // With no change reports available nothing is connected, so isMonitoring stays false, and both
    // monitors log the failure.
    if (!m_catalog.canReportChanges()) {
        audioLog::inputDeviceEvent(QStringLiteral("audio_device_monitor_start_failed status=%1").arg(kMonitorUnavailableStatus));
        audioLog::inputDeviceEvent(QStringLiteral("default_input_monitor_start_failed status=%1").arg(kMonitorUnavailableStatus));
        return;
    }
    m_deviceListConnection = connect(&m_catalog, &AudioDeviceCatalog::deviceListChanged, this,
                                     [this] { handleTopologyChange(QStringLiteral("device_hotplug_coreaudio")); });
    m_defaultInputConnection = connect(&m_catalog, &AudioDeviceCatalog::defaultInputDeviceChanged, this,
                                       [this] { handleTopologyChange(QStringLiteral("default_input_changed_coreaudio")); });
}

void AudioInputDeviceMonitor::stopDeviceMonitors()
{
    if (m_deviceListConnection)
        disconnect(m_deviceListConnection);
    if (m_defaultInputConnection)
        disconnect(m_defaultInputConnection);
    // Empty handles make a second stop do nothing.
    m_deviceListConnection = {};
    m_defaultInputConnection = {};
}

void AudioInputDeviceMonitor::handleTopologyChange(const QString &trigger)
{
    // Old routes go before the refresh and the signal, so a listener that reacts at once does not
    // pick up state prepared for the previous devices.
    m_routing.invalidatePreparedCache(QStringLiteral("device_list_changed"));
    m_routing.invalidateRoutePrediction(trigger);
    m_deviceManager.refresh();
    Q_EMIT audioInputTopologyDidChange();
    // The default is read here for the log line; the steps below do not use it.
    const auto defaultNumber = m_devices.defaultInputDevice();
    audioLog::inputDeviceEvent(QStringLiteral("input_topology_changed trigger=%1 defaultCoreAudioId=%2")
                                   .arg(trigger, defaultNumber ? QString::number(*defaultNumber) : QStringLiteral("unavailable")));
    if (m_guard.isShowingMissingDeviceDialog())
        m_guard.refreshMissingDeviceDialog(trigger);
    else
        audioLog::inputDeviceEvent(QStringLiteral("audio_device_list_changed trigger=") + trigger);
    // The check follows in both branches, after the open dialog, if there is one, has been
    // refreshed.
    m_guard.checkPreferredDevice(trigger);
}

} // namespace talvenor
