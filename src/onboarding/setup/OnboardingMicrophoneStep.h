#pragma once

#include "audio/PreferredAudioInputDeviceRow.h"
#include "onboarding/setup/OnboardingMicrophoneCheckModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace talvenor {

class AudioDeviceManager;
class AudioInputDeviceSettings;
class MicrophoneLevelMeter;
class OnboardingSwitchRow;
class SystemSettingsLinks;

// The onboarding microphone page: the preferred microphone and whisper mode on the left, the
// live level meter of the running check on the right. Continue opens once input was heard; a
// silent or failed check offers a retry and the desktop's sound settings.
class OnboardingMicrophoneStep : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        OnboardingMicrophoneCheckModel::Dependencies check;
        AudioInputDeviceSettings &deviceSettings;
        AudioDeviceManager &devices;
        PreferredAudioInputDeviceRow::Choose choosePreferredMicrophone;
        SystemSettingsLinks &settingsLinks;
    };

    explicit OnboardingMicrophoneStep(Dependencies dependencies, QWidget *parent = nullptr);
    ~OnboardingMicrophoneStep() override;

    OnboardingMicrophoneCheckModel &model() { return m_model; }
    bool canContinue() const { return m_model.canContinue(); }
    // Opens the desktop's sound panel; a desktop without one leaves everything as it was.
    void openSoundSettings();

    MicrophoneLevelMeter *levelMeter() const { return m_meter; }
    OnboardingSwitchRow *whisperModeRow() const { return m_whisperRow; }
    QLabel *noSignalLabel() const { return m_noSignal; }
    QLabel *failureLabel() const { return m_failure; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *soundSettingsButton() const { return m_soundSettings; }
    QLabel *headlineLabel() const { return m_headline; }
    // The check's device, meter and status, for the page frame's preview column; the frame that
    // places it owns it from then on.
    QWidget *preview() const { return m_preview; }

Q_SIGNALS:
    void canContinueChanged(bool canContinue);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyState();

    SystemSettingsLinks &m_settingsLinks;
    WhisperModeSettings &m_whisperMode;
    OnboardingMicrophoneCheckModel m_model;
    bool m_lastCanContinue = false;
    OnboardingSwitchRow *m_whisperRow = nullptr;
    QWidget *m_recoveryActions = nullptr;
    QLabel *m_noSignal = nullptr;
    QLabel *m_failure = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_soundSettings = nullptr;
    QPointer<QWidget> m_preview;
    QLabel *m_headline = nullptr;
    QLabel *m_status = nullptr;
    MicrophoneLevelMeter *m_meter = nullptr;
};

} // namespace talvenor
