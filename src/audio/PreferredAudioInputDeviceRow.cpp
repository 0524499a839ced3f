/*
 * Fills a picker with the input devices and hands the user's choice to a callback. The row writes
 * no setting itself: refresh rebuilds the list from the settings and the device manager whenever
 * either signals a change. The entries and the picker's items are filled in the same order, so a
 * picker index can be used directly as an index into the entries.
 */
#include "audio/PreferredAudioInputDeviceRow.h"

#include "audio/AudioDeviceManager.h"
#include "audio/AudioInputDeviceSettings.h"
#include "core/LanguageManager.h"
#include "ui/AppPalette.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsText.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace talvenor {

PreferredAudioInputDeviceRow::PreferredAudioInputDeviceRow(AudioInputDeviceSettings &settings,
                                                           AudioDeviceManager &devices, Choose choose, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_devices(devices)
    , m_choose(std::move(choose))
{
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("preferred-microphone-picker"));
    m_picker->setAccessibleName(localizedString("input_setup.preferred_audio_input_device"));
    applyMenuPickerStyle(*m_picker, 200);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new SettingsPanelRow(localizedString("input_setup.preferred_audio_input_device"), {}, 200, m_picker));
    m_missing = settingsText::description(QStringLiteral("⚠ ") + localizedString("input_setup.audio_input_device_missing"));
    m_missing->setObjectName(QStringLiteral("preferred-microphone-missing"));
    settingsText::setForeground(*m_missing, appPalette::warning());
    layout->addWidget(m_missing);

    // activated fires on a user's choice, not when refresh sets the index, so a rebuild never
    // stores a device.
    connect(m_picker, &QComboBox::activated, this, &PreferredAudioInputDeviceRow::choose);
    connect(&m_devices, &AudioDeviceManager::availableDevicesChanged, this, &PreferredAudioInputDeviceRow::refresh);
    connect(&m_settings, &AudioInputDeviceSettings::preferredAudioInputDeviceIdChanged, this,
            &PreferredAudioInputDeviceRow::refresh);
    refresh();
}

void PreferredAudioInputDeviceRow::refresh()
{
    const QString preferred = m_settings.preferredAudioInputDeviceId();
    m_entries = {AudioInputDevice::systemDefault()};
    bool isConnected = preferred == kSystemDefaultDeviceId;
    for (const AudioInputDevice &device : m_devices.availableDevices()) {
        // The system default already stands first, so a listed one would appear twice.
        if (device.id == kSystemDefaultDeviceId)
            continue;
        m_entries.append(device);
        isConnected = isConnected || device.id == preferred;
    }
    // Adds the absent microphone as a last entry so that findData below has an item to select. It
    // carries just the identifier and a name; a stored name of blanks trims to empty and the
    // identifier is shown instead.
    if (!isConnected) {
        AudioInputDevice stored;
        stored.id = preferred;
        stored.name = m_settings.preferredAudioInputDeviceName().trimmed();
        if (stored.name.isEmpty())
            stored.name = preferred;
        m_entries.append(stored);
    }
    // Clearing and refilling would otherwise emit index changes for states that last only during
    // the rebuild.
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    for (const AudioInputDevice &device : std::as_const(m_entries))
        m_picker->addItem(device.shownName(), device.id);
    m_picker->setCurrentIndex(m_picker->findData(preferred));
    m_missing->setVisible(!isConnected);
}

void PreferredAudioInputDeviceRow::choose(int index)
{
    if (index < 0 || index >= m_entries.size())
        return;
    if (m_choose)
        m_choose(m_entries.at(index));
}

} // namespace talvenor
