/*
 * Builds the card's four rows once, then keeps them in step with the stored microphone settings
 * and the list of available devices. A choice in the fallback picker or one of the switches is
 * written straight to the settings object. The display comes back the other way: a change signal
 * from the settings or the device manager runs refresh(), which reads the whole state again
 * whichever signal fired. Rows are only shown or hidden after construction, while the picker's
 * entries are rebuilt on each refresh.
 */
#include "screens/main/RecordingDeviceSettingsSection.h"

#include "audio/AudioDeviceManager.h"
#include "audio/AudioInputDevice.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/AudioInputRouteRecords.h"
#include "core/LanguageManager.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsSwitch.h"

#include <QComboBox>

namespace talvenor {

// Both services are kept by reference and must outlive the card.
RecordingDeviceSettingsSection::RecordingDeviceSettingsSection(AudioInputDeviceSettings &settings,
                                                               AudioDeviceManager &devices,
                                                               PreferredAudioInputDeviceRow::Choose choosePreferred,
                                                               QWidget *parent)
    : SettingsPanelCard(QMargins(16, 16, 16, 16), parent)
    , m_settings(settings)
    , m_devices(devices)
{
    setObjectName(QStringLiteral("recording-device-card"));
    // This class never writes the preferred microphone itself; it learns of a new one from the
    // settings' change signal connected below.
    m_preferredRow = new PreferredAudioInputDeviceRow(settings, devices, std::move(choosePreferred));
    addWidget(m_preferredRow);

    // Each optional row has its own divider above it, kept as a member so that refresh() can hide
    // the two together and leave no stray line.
    m_fallbackDivider = new SettingsPanelDivider;
    addWidget(m_fallbackDivider);
    m_fallbackPicker = new QComboBox;
    m_fallbackPicker->setObjectName(QStringLiteral("fallback-microphone-picker"));
    m_fallbackPicker->setAccessibleName(localizedString("input_setup.fallback_audio_input_device"));
    applyMenuPickerStyle(*m_fallbackPicker, 200);
    // QComboBox::activated comes only from a user's choice, so refilling the picker in refresh()
    // never writes to the settings. The device id travels as item data, because an index loses its
    // meaning when the list is rebuilt.
    connect(m_fallbackPicker, &QComboBox::activated, this, [this](int index) {
        m_settings.setSelectedAudioInputDeviceId(m_fallbackPicker->itemData(index).toString());
    });
    m_fallbackRow = new SettingsPanelRow(localizedString("input_setup.fallback_audio_input_device"),
                                         localizedString("input_setup.fallback_audio_input_device_desc"), 200,
                                         m_fallbackPicker);
    addWidget(m_fallbackRow);

    m_indicatorDivider = new SettingsPanelDivider;
    addWidget(m_indicatorDivider);
    m_indicatorSwitch = new SettingsSwitch;
    m_indicatorSwitch->setObjectName(QStringLiteral("microphone-indicator-switch"));
    m_indicatorSwitch->setAccessibleName(localizedString("input_setup.show_microphone_indicator"));
    connect(m_indicatorSwitch, &SettingsSwitch::clicked, &m_settings, &AudioInputDeviceSettings::setShowMicrophoneIndicator);
    m_indicatorRow = new SettingsPanelRow(localizedString("input_setup.show_microphone_indicator"),
                                          localizedString("input_setup.show_microphone_indicator_desc"), 200,
                                          m_indicatorSwitch);
    addWidget(m_indicatorRow);

    m_reminderDivider = new SettingsPanelDivider;
    addWidget(m_reminderDivider);
    // The setting stores that the reminder is suppressed, while the switch shows that it is given,
    // so the value is inverted here and again in refresh(): switch on stores false, switch off
    // stores true.
    m_reminderSwitch = new SettingsSwitch;
    m_reminderSwitch->setObjectName(QStringLiteral("offline-reminder-switch"));
    m_reminderSwitch->setAccessibleName(localizedString("input_setup.preferred_device_offline_reminder"));
    // The setter stores the value at once, so it survives the page going away.
    connect(m_reminderSwitch, &SettingsSwitch::clicked, this,
            [this](bool on) { m_settings.setSuppressPreferredDeviceOfflineReminder(!on); });
    m_reminderRow = new SettingsPanelRow(localizedString("input_setup.preferred_device_offline_reminder"),
                                         localizedString("input_setup.preferred_device_offline_reminder_desc"), 200,
                                         m_reminderSwitch);
    addWidget(m_reminderRow);

    // The braced list works only while the four signals share one member pointer type; a signal
    // with other parameters needs a connect of its own.
    for (auto signal : {&AudioInputDeviceSettings::preferredAudioInputDeviceIdChanged,
                        &AudioInputDeviceSettings::selectedAudioInputDeviceIdChanged,
                        &AudioInputDeviceSettings::showMicrophoneIndicatorChanged,
                        &AudioInputDeviceSettings::suppressPreferredDeviceOfflineReminderChanged})
        connect(&m_settings, signal, this, &RecordingDeviceSettingsSection::refresh);
    connect(&m_devices, &AudioDeviceManager::availableDevicesChanged, this, &RecordingDeviceSettingsSection::refresh);
    // This first fill has to stay last, since refresh() uses every row, divider and control
    // without a null check.
    refresh();
}

void RecordingDeviceSettingsSection::refresh()
{
    const QString preferred = m_settings.preferredAudioInputDeviceId();
    const QString fallback = m_settings.selectedAudioInputDeviceId();
    // With microphone A preferred and B as fallback, all rows show. With A as both, only the
    // indicator row goes. With the system default preferred, the preferred row alone remains.
    const bool hasSpecificPreferred = preferred != kSystemDefaultDeviceId;
    const bool showsIndicator = hasSpecificPreferred && preferred != fallback;
    m_fallbackDivider->setVisible(hasSpecificPreferred);
    m_fallbackRow->setVisible(hasSpecificPreferred);
    m_indicatorDivider->setVisible(showsIndicator);
    m_indicatorRow->setVisible(showsIndicator);
    m_reminderDivider->setVisible(hasSpecificPreferred);
    m_reminderRow->setVisible(hasSpecificPreferred);

    {
        // Clearing and filling move the current index, so the picker's signals are held back until
        // the stored fallback is selected again.
        const QSignalBlocker blocker(m_fallbackPicker);
        m_fallbackPicker->clear();
        m_fallbackPicker->addItem(AudioInputDevice::systemDefault().shownName(), kSystemDefaultDeviceId);
        for (const AudioInputDevice &device : m_devices.availableDevices()) {
            // The system default was added first under its own display name; skipping its id here
            // keeps it from being listed twice.
            if (device.id != kSystemDefaultDeviceId)
                m_fallbackPicker->addItem(device.name, device.id);
        }
        // A fallback that left the list matches no entry until the user chooses one.
        m_fallbackPicker->setCurrentIndex(m_fallbackPicker->findData(fallback));
    }
    const QSignalBlocker indicatorBlocker(m_indicatorSwitch);
    m_indicatorSwitch->setChecked(m_settings.showMicrophoneIndicator());
    const QSignalBlocker reminderBlocker(m_reminderSwitch);
    m_reminderSwitch->setChecked(!m_settings.suppressPreferredDeviceOfflineReminder());
}

} // namespace talvenor
