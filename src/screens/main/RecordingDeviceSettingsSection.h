#pragma once

#include "audio/PreferredAudioInputDeviceRow.h"
#include "ui/SettingsPanelCard.h"

class QComboBox;

namespace talvenor {

class AudioDeviceManager;
class AudioInputDeviceSettings;
class SettingsSwitch;

// The microphone card of the input settings page: the preferred microphone, and once a specific
// one is chosen, the fallback used while it is missing, whether the capsule names the microphone
// that records (only when the fallback differs from the preferred one), and whether a missing
// preferred microphone is reported. Hidden rows keep their stored values.
class RecordingDeviceSettingsSection : public SettingsPanelCard {
    Q_OBJECT
public:
    RecordingDeviceSettingsSection(AudioInputDeviceSettings &settings, AudioDeviceManager &devices,
                                   PreferredAudioInputDeviceRow::Choose choosePreferred, QWidget *parent = nullptr);

    PreferredAudioInputDeviceRow *preferredRow() const { return m_preferredRow; }
    QWidget *fallbackRow() const { return m_fallbackRow; }
    QComboBox *fallbackPicker() const { return m_fallbackPicker; }
    QWidget *indicatorRow() const { return m_indicatorRow; }
    SettingsSwitch *indicatorSwitch() const { return m_indicatorSwitch; }
    QWidget *reminderRow() const { return m_reminderRow; }
    SettingsSwitch *reminderSwitch() const { return m_reminderSwitch; }

private:
    void refresh();

    AudioInputDeviceSettings &m_settings;
    AudioDeviceManager &m_devices;
    PreferredAudioInputDeviceRow *m_preferredRow = nullptr;
    QWidget *m_fallbackDivider = nullptr;
    QWidget *m_fallbackRow = nullptr;
    QComboBox *m_fallbackPicker = nullptr;
    QWidget *m_indicatorDivider = nullptr;
    QWidget *m_indicatorRow = nullptr;
    SettingsSwitch *m_indicatorSwitch = nullptr;
    QWidget *m_reminderDivider = nullptr;
    QWidget *m_reminderRow = nullptr;
    SettingsSwitch *m_reminderSwitch = nullptr;
};

} // namespace talvenor
