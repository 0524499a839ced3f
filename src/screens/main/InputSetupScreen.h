#pragma once

#include "audio/PreferredAudioInputDeviceRow.h"
#include "ui/SettingsPageScaffold.h"
#include "ui/SettingsPanelRow.h"

#include <QUuid>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace talvenor {

struct HotkeyConfig;
class AppFocusRegistry;
class AudioDeviceManager;
class AudioInputDeviceSettings;
class HotkeyKeycapFeedback;
class HotkeyRecorderView;
class InputPermissionModel;
class KeyboardLayout;
class LanguageManager;
class LocalKeyEventInterceptor;
class PermissionStatusIndicatorRow;
class PreferenceStore;
class RecordingDeviceSettingsSection;
class RecordingHotkeyInteractionSettings;
class SettingsSwitch;
class WhisperModeSettings;

// The Input tab: the two permissions dictation needs, whisper mode, when recognised text shows,
// the microphones, and the hotkey with its hold or toggle behaviour. While it is on screen the
// permission state is polled every second; while the permission state is suspended the whole
// page is inert.
class InputSetupScreen : public SettingsPageScaffold {
    Q_OBJECT
public:
    struct Dependencies {
        InputPermissionModel &permissions;
        WhisperModeSettings &whisperMode;
        RecordingHotkeyInteractionSettings &interaction;
        // The hotkey in force, and how a new one takes effect (stored, listening restarted).
        std::function<HotkeyConfig()> currentHotkey;
        std::function<void(const HotkeyConfig &config)> updateHotkey;
        HotkeyKeycapFeedback &keycapFeedback;
        const KeyboardLayout &keyboardLayout;
        LocalKeyEventInterceptor &keyInterceptor;
        // The hotkey recorder's click-outside anchor registers here.
        AppFocusRegistry &focusRegistry;
        AudioInputDeviceSettings &deviceSettings;
        AudioDeviceManager &devices;
        PreferredAudioInputDeviceRow::Choose choosePreferredDevice;
        // Holds the text display mode and frequency.
        PreferenceStore &standard;
        const LanguageManager &language;
        // Whether an Fn key reaches the desktop at all; the Fn row is offered only then.
        std::function<bool()> fnKeyReachesDesktop;
        bool reduceMotion = false;
    };

    explicit InputSetupScreen(Dependencies dependencies, QWidget *parent = nullptr);
    ~InputSetupScreen() override;

    // The width of every action button of the page: the widest of its four labels in bold
    // 13-pixel type, plus 28, and never below 120.
    static int actionButtonWidth();

    // What the recorder reports: an unusable hotkey is dropped, a usable one takes effect.
    void handleHotkeyRecorded(const HotkeyConfig &config);
    void resetHotkeyToDefault();

    bool isMonitoringPermissions() const { return !m_monitoringToken.isNull(); }
    PermissionStatusIndicatorRow *accessibilityRow() const { return m_accessibilityRow; }
    PermissionStatusIndicatorRow *microphoneRow() const { return m_microphoneRow; }
    QWidget *accessibilityRecovery() const { return m_recovery; }
    SettingsSwitch *whisperSwitch() const { return m_whisperSwitch; }
    QComboBox *textDisplayModePicker() const { return m_modePicker; }
    QWidget *textDisplayFrequencyRow() const { return m_frequencyRow; }
    QComboBox *textDisplayFrequencyPicker() const { return m_frequencyPicker; }
    RecordingDeviceSettingsSection *deviceSection() const { return m_deviceSection; }
    QComboBox *interactionModePicker() const { return m_interactionPicker; }
    HotkeyRecorderView *hotkeyRecorder() const { return m_recorder; }
    QLabel *hotkeyHint() const { return m_hint; }
    PermissionStatusIndicatorRow *fnKeyRow() const { return m_fnRow; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildPermissionsCard();
    void buildWhisperCard();
    void buildTextDisplayCard();
    void buildHotkeyCard();
    void refreshPermissions();
    void refreshTextDisplay();
    void refreshHotkey();
    void applyHotkey(const HotkeyConfig &config);

    Dependencies m_dependencies;
    QUuid m_monitoringToken;
    int m_buttonWidth = 120;
    PermissionStatusIndicatorRow *m_accessibilityRow = nullptr;
    PermissionStatusIndicatorRow *m_microphoneRow = nullptr;
    QWidget *m_recovery = nullptr;
    SettingsSwitch *m_whisperSwitch = nullptr;
    QComboBox *m_modePicker = nullptr;
    QWidget *m_frequencyDivider = nullptr;
    SettingsPanelRow *m_frequencyRow = nullptr;
    QComboBox *m_frequencyPicker = nullptr;
    RecordingDeviceSettingsSection *m_deviceSection = nullptr;
    QComboBox *m_interactionPicker = nullptr;
    HotkeyRecorderView *m_recorder = nullptr;
    QLabel *m_hint = nullptr;
    PermissionStatusIndicatorRow *m_fnRow = nullptr;
};

} // namespace talvenor
