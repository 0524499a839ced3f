#pragma once

#include "ui/SettingsPageScaffold.h"

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace talvenor {

class HistoryStore;
class LanguageManager;
class LaunchSettingsModel;
class PreferenceStore;
class SettingsHistoryRetentionSection;
class SettingsSwitch;

// The Settings tab: interface language, a way back into the guided onboarding, how the program
// starts and quits, how long the capsule keeps its edit button, and how much history to keep.
// Every control writes through at once; the settings' owners apply them.
class SettingsScreen : public SettingsPageScaffold {
    Q_OBJECT
public:
    struct Dependencies {
        LanguageManager &language;
        LaunchSettingsModel &launchSettings;
        PreferenceStore &standard;
        PreferenceStore &shared;
        HistoryStore &history;
        // Opens the onboarding window or brings it forward; its progress is not reset.
        std::function<void()> showOnboarding;
    };

    explicit SettingsScreen(Dependencies dependencies, QWidget *parent = nullptr);

    QComboBox *languagePicker() const { return m_languagePicker; }
    QPushButton *onboardingButton() const { return m_onboardingButton; }
    SettingsSwitch *launchAtLoginSwitch() const { return m_launchAtLogin; }
    SettingsSwitch *startHiddenSwitch() const { return m_startHidden; }
    SettingsSwitch *confirmBeforeQuitSwitch() const { return m_confirmBeforeQuit; }
    SettingsSwitch *warmupHintSwitch() const { return m_warmupHint; }
    QLabel *launchErrorLabel() const { return m_launchError; }
    QComboBox *editButtonDurationPicker() const { return m_editButtonDuration; }
    SettingsHistoryRetentionSection *retentionSection() const { return m_retention; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    Dependencies m_dependencies;
    QComboBox *m_languagePicker = nullptr;
    QPushButton *m_onboardingButton = nullptr;
    SettingsSwitch *m_launchAtLogin = nullptr;
    SettingsSwitch *m_startHidden = nullptr;
    SettingsSwitch *m_confirmBeforeQuit = nullptr;
    SettingsSwitch *m_warmupHint = nullptr;
    QLabel *m_launchError = nullptr;
    QComboBox *m_editButtonDuration = nullptr;
    SettingsHistoryRetentionSection *m_retention = nullptr;
};

} // namespace talvenor
