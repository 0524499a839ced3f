#pragma once

#include "audio/AudioInputDevice.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;

namespace talvenor {

class AudioDeviceManager;
class AudioInputDeviceSettings;

// The settings row that chooses the preferred microphone: the system default first, then every
// input device. A stored microphone that is not connected stays chosen, under its stored name,
// with a warning under the row.
class PreferredAudioInputDeviceRow : public QWidget {
    Q_OBJECT
public:
    // Stores the chosen device as the preferred one, with its name, maker and model, so that it
    // is found again when its identifier changes.
    using Choose = std::function<void(const AudioInputDevice &device)>;

    PreferredAudioInputDeviceRow(AudioInputDeviceSettings &settings, AudioDeviceManager &devices, Choose choose,
                                 QWidget *parent = nullptr);

    QComboBox *picker() const { return m_picker; }
    QLabel *missingWarning() const { return m_missing; }

private:
    void refresh();
    void choose(int index);

    AudioInputDeviceSettings &m_settings;
    AudioDeviceManager &m_devices;
    Choose m_choose;
    QList<AudioInputDevice> m_entries;
    QComboBox *m_picker = nullptr;
    QLabel *m_missing = nullptr;
};

} // namespace talvenor
