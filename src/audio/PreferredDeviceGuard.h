#pragma once

#include "audio/AudioInputDevice.h"
#include "audio/AudioInputRouteRecords.h"
#include "audio/MissingPreferredDeviceDialogModel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace talvenor {

class AudioInputDeviceList;
class AudioInputDeviceRoutingService;
class AudioInputDeviceSettings;
class Clock;
class ClockTimer;
class MissingDeviceDialogHost;

// Watches the user's preferred microphone: follows its presence at every check, and when it
// disappears while the program runs, shows the missing-microphone dialog, which announces the
// microphone's return and closes 0.8 s later. Main thread only; checkPreferredDevice called
// from another thread waits for the main thread.
class PreferredDeviceGuard : public QObject {
    Q_OBJECT
public:
    using DialogHostFactory = std::function<std::unique_ptr<MissingDeviceDialogHost>()>;

    // `mayPresentDialog` says whether onboarding is complete and its window is not on screen.
    PreferredDeviceGuard(AudioInputDeviceRoutingService &routing, AudioInputDeviceSettings &settings,
                         const AudioInputDeviceList &devices, Clock &clock, DialogHostFactory dialogHostFactory,
                         std::function<bool()> mayPresentDialog = [] { return true; }, QObject *parent = nullptr);
    ~PreferredDeviceGuard() override;

    // Replaces the constructor's answer, for a gate that is made after the guard.
    void setMayPresentDialog(std::function<bool()> mayPresentDialog) { m_mayPresentDialog = std::move(mayPresentDialog); }

    void checkPreferredDevice(const QString &trigger);
    void presentMissingDeviceDialog(const QString &trigger, const QList<AudioInputDevice> &devices);
    void refreshMissingDeviceDialog(const QString &reason);
    void closeMissingDeviceDialog(const QString &reason);
    // The preferred identifier really changed.
    void preferredSettingChanged();

    bool isShowingMissingDeviceDialog() const { return m_isShowingDialog; }
    bool didEnterPreferredConnectedState() const { return m_didEnterConnectedState; }
    MissingPreferredDeviceDialogModel *missingDeviceDialogModel() const { return m_model; }
    std::optional<bool> offlineReminderWasPreferredOnline() const { return m_episode.wasPreferredOnline; }

private:
    void startPolling();
    void startAutoClose();
    void confirm(const QString &selectedDeviceId, bool suppress);
    QString initialSelection(const QList<AudioInputDevice> &devices) const;

    AudioInputDeviceRoutingService &m_routing;
    AudioInputDeviceSettings &m_settings;
    const AudioInputDeviceList &m_devices;
    Clock &m_clock;
    DialogHostFactory m_dialogHostFactory;
    std::function<bool()> m_mayPresentDialog;

    PreferredDeviceOfflineReminderEpisode m_episode;
    QPointer<MissingPreferredDeviceDialogModel> m_model;
    std::unique_ptr<MissingDeviceDialogHost> m_dialogHost;
    std::unique_ptr<ClockTimer> m_pollingTimer;
    std::unique_ptr<ClockTimer> m_autoCloseTimer;
    bool m_isShowingDialog = false;
    bool m_didEnterConnectedState = false;
    bool m_didAutoClose = false;
    bool m_isClosing = false;
};

} // namespace talvenor
