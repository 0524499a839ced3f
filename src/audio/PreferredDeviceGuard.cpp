/*
 * Notices when the preferred microphone goes offline and runs the dialog that waits for it or
 * takes another choice. Checks arrive from the routing service with a trigger name; one that finds
 * a change from present to absent opens the dialog. While it is open, a repeating timer refreshes
 * the device list until the microphone resolves, then a short timer closes the dialog. Confirming,
 * a closed window and a changed preference end in the same close routine. The dialog state belongs
 * to the guard's thread, and calls from other threads are moved there.
 */
#include "audio/PreferredDeviceGuard.h"

#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/AudioLogging.h"
#include "audio/MissingDeviceDialogHost.h"
#include "audio/MissingPreferredDeviceDialogModel.h"
#include "core/LanguageManager.h"
#include "core/MainThreadQueue.h"
#include "platform/Clock.h"

#include <QThread>

namespace talvenor {

namespace {

constexpr std::chrono::milliseconds kPollingInterval{1000};
// How long the success message stays before the dialog closes by itself.
constexpr std::chrono::milliseconds kAutoCloseDelay{800};

// Triggers that may move the online state kept between checks. With any other trigger, the check
// ends once the routing service has been told whether the device is present.
bool isFullCheck(const QString &trigger)
{
    return trigger == QLatin1String("app_launch") || trigger == QLatin1String("device_hotplug_coreaudio")
        || trigger == QLatin1String("default_input_changed_coreaudio");
}

// Stops the timer now and deletes it later: it may be the one whose tick is running.
void discardTimer(std::unique_ptr<ClockTimer> &timer)
{
    if (!timer)
        return;
    timer->stop();
    // release() leaves the pointer null, so discarding twice is harmless and a new timer can be
    // stored at once.
    timer.release()->deleteLater();
}

} // namespace

PreferredDeviceGuard::PreferredDeviceGuard(AudioInputDeviceRoutingService &routing, AudioInputDeviceSettings &settings,
                                           const AudioInputDeviceList &devices, Clock &clock,
                                           DialogHostFactory dialogHostFactory, std::function<bool()> mayPresentDialog,
                                           QObject *parent)
    : QObject(parent)
    , m_routing(routing)
    , m_settings(settings)
    , m_devices(devices)
    , m_clock(clock)
    , m_dialogHostFactory(std::move(dialogHostFactory))
    , m_mayPresentDialog(std::move(mayPresentDialog))
{
    // Direct, so the slot runs on the emitting thread; preferredSettingChanged moves itself to the
    // guard's thread when needed.
    connect(&routing, &AudioInputDeviceRoutingService::preferredSettingChanged, this,
            &PreferredDeviceGuard::preferredSettingChanged, Qt::DirectConnection);
    routing.setPreferredDeviceCheck([this](const QString &trigger) { checkPreferredDevice(trigger); });
}

PreferredDeviceGuard::~PreferredDeviceGuard()
{
    // The installed check captures this, so it must not stay with the routing service after the
    // guard is gone.
    m_routing.setPreferredDeviceCheck({});
}

void PreferredDeviceGuard::checkPreferredDevice(const QString &trigger)
{
    if (QThread::currentThread() != thread()) {
        // The trigger is captured by reference, which works because the caller waits; a posted
        // call would need a copy.
        MainThreadQueue::shared().runAndWait([this, &trigger] { checkPreferredDevice(trigger); });
        return;
    }
    const QList<AudioInputDevice> devices = m_devices.currentInputDevices();
    const QString preferredId = m_settings.preferredAudioInputDeviceId();
    const bool isPresent = m_routing.resolvePreferredDevice(devices).has_value();
    m_routing.updatePreferredConnectionState(isPresent, preferredId);
    if (!isFullCheck(trigger))
        return;
    // An unset state does not equal true, so a first check can't count as going offline. Example:
    // launch with the microphone present stores true, a hotplug without it gives true here and
    // stores false, and the next hotplug gives false, so one unplugging asks once.
    const bool wentOffline = m_episode.wasPreferredOnline == true && !isPresent
                          && !m_settings.suppressPreferredDeviceOfflineReminder();
    // Stored before the returns below, so a launch sets the baseline, and stored even when the
    // reminder is suppressed or the dialog is refused: that loss is not announced later.
    m_episode.wasPreferredOnline = isPresent;
    if (trigger == QLatin1String("app_launch") || preferredId == kSystemDefaultDeviceId)
        return;
    if (wentOffline && m_mayPresentDialog())
        presentMissingDeviceDialog(trigger, devices);
}

// Keeps the selected device if it is in the list and otherwise falls back to the system default,
// also when the list is empty. It serves both the opening dialog and a pick that disappears while
// the dialog is open.
QString PreferredDeviceGuard::initialSelection(const QList<AudioInputDevice> &devices) const
{
    const QString selected = m_settings.selectedAudioInputDeviceId();
    for (const auto &device : devices) {
        if (device.id == selected)
            return selected;
    }
    return kSystemDefaultDeviceId;
}

void PreferredDeviceGuard::presentMissingDeviceDialog(const QString &trigger, const QList<AudioInputDevice> &devices)
{
    if (m_isShowingDialog)
        return;
    // Asks again with a fresh list, since the microphone may have returned after the check took
    // its own.
    if (m_routing.resolvePreferredDevice(m_devices.currentInputDevices()))
        return;
    // Set before polling starts, because a tick that finds it false stops the timer.
    m_isShowingDialog = true;
    m_didEnterConnectedState = false;
    m_didAutoClose = false;
    m_isClosing = false;
    startPolling();

    const QList<AudioInputDevice> choices = m_devices.currentInputDevices();
    const QString name = m_settings.preferredAudioInputDeviceName().trimmed();
    const QString title = name.isEmpty()
                            ? localizedString(QStringLiteral("input_setup.preferred_device_offline_title"))
                            : localizedString(QStringLiteral("input_setup.named_device_offline_title")).arg(name);
    const QString subtitle = localizedString(QStringLiteral("input_setup.missing_device_dialog_subtitle"));
    // The model's confirm action may outlive the guard, so it holds a pointer that turns null
    // instead of this.
    QPointer<PreferredDeviceGuard> guard(this);
    m_model = new MissingPreferredDeviceDialogModel(
        title, subtitle, choices, initialSelection(choices), m_settings.suppressPreferredDeviceOfflineReminder(),
        [guard](const QString &selected, bool suppress) {
            if (guard)
                guard->confirm(selected, suppress);
        },
        this);
    m_dialogHost = m_dialogHostFactory ? m_dialogHostFactory() : nullptr;
    if (m_dialogHost)
        // Queued: the host goes with the close, and must not go while it is still telling.
        connect(m_dialogHost.get(), &MissingDeviceDialogHost::closedWithoutDismissal, this,
                [this] { closeMissingDeviceDialog(QStringLiteral("dialog_closed")); }, Qt::QueuedConnection);
    audioLog::inputDeviceEvent(QStringLiteral("missing_device_dialog_presented trigger=%1 deviceCount=%2")
                                   .arg(trigger)
                                   .arg(devices.size()));
    // Refreshing before presenting lets a microphone that is already back show its success message
    // at once. The conditions are tested again afterwards because a close during the refresh
    // clears the host, the model and the flag.
    refreshMissingDeviceDialog(QStringLiteral("dialog_poll"));
    if (m_dialogHost && m_model && m_isShowingDialog)
        m_dialogHost->present(*m_model);
}

void PreferredDeviceGuard::startPolling()
{
    discardTimer(m_pollingTimer);
    m_pollingTimer = m_clock.createTimer(this);
    connect(m_pollingTimer.get(), &ClockTimer::timedOut, this, [this] {
        if (!m_isShowingDialog) {
            if (m_pollingTimer)
                m_pollingTimer->stop();
            return;
        }
        refreshMissingDeviceDialog(QStringLiteral("dialog_poll"));
    });
    m_pollingTimer->start(kPollingInterval, ClockTimer::Mode::Repeating);
}

void PreferredDeviceGuard::startAutoClose()
{
    discardTimer(m_autoCloseTimer);
    m_autoCloseTimer = m_clock.createTimer(this);
    connect(m_autoCloseTimer.get(), &ClockTimer::timedOut, this, [this] {
        m_didAutoClose = true;
        closeMissingDeviceDialog(QStringLiteral("dialog_closed"));
    });
    m_autoCloseTimer->start(kAutoCloseDelay, ClockTimer::Mode::SingleShot);
}

void PreferredDeviceGuard::refreshMissingDeviceDialog(const QString &reason)
{
    if (QThread::currentThread() != thread()) {
        MainThreadQueue::shared().post(this, [this, reason] { refreshMissingDeviceDialog(reason); });
        return;
    }
    const QList<AudioInputDevice> devices = m_devices.currentInputDevices();
    if (!m_isShowingDialog || !m_model)
        return;
    // The user's pick survives a refresh as long as its identifier is still listed. The selection
    // is corrected before the model receives the new list.
    bool keepsSelection = false;
    for (const auto &device : devices)
        keepsSelection = keepsSelection || device.id == m_model->selectedDeviceId();
    if (!keepsSelection)
        m_model->setSelectedDeviceId(initialSelection(devices));
    m_model->setAvailableDevices(devices);

    const auto found = m_routing.resolvePreferredDevice(devices);
    if (!found) {
        if (m_didEnterConnectedState) {
            // It came back and went again before the dialog closed: back to waiting.
            discardTimer(m_autoCloseTimer);
            m_didEnterConnectedState = false;
            m_model->setSuccessMessage(std::nullopt);
            startPolling();
        }
        return;
    }
    if (m_didEnterConnectedState)
        return;
    // Counts the return as online without waiting for a full check, so unplugging the microphone
    // again after this dialog can open a new one.
    m_episode.wasPreferredOnline = true;
    m_didEnterConnectedState = true;
    discardTimer(m_pollingTimer);
    m_routing.applyPreferredDevice(*found);
    // If applying the device makes the routing service signal a changed preference, the direct
    // connection closes the dialog within that call and the model is already gone.
    if (!m_model)
        return;
    const QString name = found->name.trimmed();
    m_model->setSuccessMessage(name.isEmpty()
                                   ? localizedString(QStringLiteral("input_setup.preferred_device_connected"))
                                   : localizedString(QStringLiteral("input_setup.named_device_connected")).arg(name));
    audioLog::inputDeviceEvent(QStringLiteral("missing_device_match_succeeded reason=") + reason);
    startAutoClose();
}

void PreferredDeviceGuard::confirm(const QString &selectedDeviceId, bool suppress)
{
    // Both answers are stored before the close, so a later check sees the new reminder choice.
    m_settings.setSuppressPreferredDeviceOfflineReminder(suppress);
    m_settings.setSelectedAudioInputDeviceId(selectedDeviceId);
    closeMissingDeviceDialog(QStringLiteral("dialog_closed"));
}

void PreferredDeviceGuard::closeMissingDeviceDialog(const QString &reason)
{
    // Callers need not know whether a dialog is open, and a second close that arrives while
    // dismiss is running returns here.
    if (!m_isShowingDialog || m_isClosing)
        return;
    m_isClosing = true;
    discardTimer(m_pollingTimer);
    discardTimer(m_autoCloseTimer);
    if (m_dialogHost)
        m_dialogHost->dismiss();
    audioLog::inputDeviceEvent(QStringLiteral("missing_device_dialog_closed reason=") + reason);
    m_isShowingDialog = false;
    m_didEnterConnectedState = false;
    m_didAutoClose = false;
    m_isClosing = false;
    m_dialogHost.reset();
    // Later: the close may come from inside the model's own confirm action.
    if (m_model)
        m_model->deleteLater();
    // Cleared at once although deletion is deferred, so a refresh in between finds no model and
    // returns.
    m_model = nullptr;
}

void PreferredDeviceGuard::preferredSettingChanged()
{
    if (QThread::currentThread() != thread()) {
        MainThreadQueue::shared().post(this, [this] { preferredSettingChanged(); });
        return;
    }
    m_routing.resetPreferredSignalState();
    m_episode.wasPreferredOnline.reset();
    // The baseline is measured anew for the new preference. Choosing a microphone that is
    // unplugged stores false, so the next check sees no loss and opens no dialog.
    m_episode.wasPreferredOnline = m_routing.resolvePreferredDevice(m_devices.currentInputDevices()).has_value();
    // A dialog still open was about the former preference.
    closeMissingDeviceDialog(QStringLiteral("preferred_setting_changed"));
}

} // namespace talvenor
