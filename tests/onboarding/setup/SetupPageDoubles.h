#pragma once

#include "audio/AudioDeviceManager.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/WhisperModeSettings.h"
#include "audio/support/FakeAudioDeviceCatalog.h"
#include "onboarding/setup/MicrophoneCheck.h"
#include "onboarding/setup/OnboardingMicrophoneStep.h"
#include "platform/PreferenceStore.h"
#include "platform/SystemSettingsLinks.h"
#include "support/ManualClock.h"
#include "screens/main/InputPermissionModel.h"
#include "screens/main/LaunchSettingsModel.h"

#include <QList>
#include <QTemporaryDir>
#include <QStringList>
#include <QUuid>

namespace talvenor::testing {

// The permission state as a set of plain flags; grants happen only when a test says so.
class ScriptedPermissions final : public InputPermissionModel {
    Q_OBJECT
public:
    bool microphone = false;
    bool accessibility = false;
    bool suspended = false;
    bool requestingMicrophone = false;
    bool recovery = false;
    bool restartInProgress = false;
    int accessibilityRequests = 0;
    int microphoneRequests = 0;
    int restartRequests = 0;
    // Tokens handed out and not yet returned. An empty list means that nobody is polling.
    QList<QUuid> activeTokens;
    int monitoringStarts = 0;
    QStringList openedPanes;
    QStringList refreshSources;

    bool isMicrophoneGranted() const override { return microphone; }
    bool isAccessibilityGranted() const override { return accessibility; }
    bool isFnKeyConfiguredCorrectly() const override { return true; }
    bool isSuspended() const override { return suspended; }
    bool isRequestingMicrophone() const override { return requestingMicrophone; }
    bool showsAccessibilityRecovery() const override { return recovery; }
    void refresh(const QString &source) override { refreshSources.append(source); }
    // The interval is ignored, since no timer runs here and a test announces changes itself. Each
    // call gives a fresh token, so two starts without a stop show up as two entries.
    QUuid startMonitoring(std::chrono::milliseconds) override
    {
        ++monitoringStarts;
        activeTokens.append(QUuid::createUuid());
        return activeTokens.last();
    }
    // An unknown or already returned token removes nothing, so stopping twice does no harm to the
    // list.
    void stopMonitoring(const QUuid &token) override { activeTokens.removeAll(token); }
    void requestAccessibility() override { ++accessibilityRequests; }
    void requestMicrophone() override { ++microphoneRequests; }
    void openPrivacySettings(const QString &pane) override { openedPanes.append(pane); }
    void openKeyboardSettings() override {}
    // Only marks the attempt as running. The flag stays set until a test clears it, which is how a
    // failed attempt is played.
    void restartAfterPermissionChange() override
    {
        ++restartRequests;
        restartInProgress = true;
    }
    bool isRestartInProgress() const override { return restartInProgress; }
    void announce() { Q_EMIT changed(); }
};

class ScriptedLaunchSettings final : public LaunchSettingsModel {
    Q_OBJECT
public:
    bool enabled = false;
    // What the next registration fails with; empty: it succeeds.
    QString refusal;
    QString error;
    int refreshes = 0;

    bool launchAtLogin() const override { return enabled; }
    bool startHidden() const override { return false; }
    QString errorMessage() const override { return error; }
    void setLaunchAtLogin(bool value) override
    {
        // The error is replaced on each attempt, so a success also clears an earlier refusal. Both
        // fields are settled before the signal, because a listener reads them while it is being
        // sent.
        error = refusal;
        if (refusal.isEmpty())
            enabled = value;
        Q_EMIT changed();
    }
    void setStartHidden(bool) override {}
    void refreshLaunchAtLogin() override { ++refreshes; }
};

// A microphone check whose phase and level the test sets; a restart begins in `starting`.
class ScriptedMicrophoneCheck final : public MicrophoneCheck {
    Q_OBJECT
public:
    OnboardingPracticePhase currentPhase = OnboardingPracticePhase::idle;
    float currentLevel = 0;
    bool detected = false;
    std::optional<QString> device;
    std::optional<QString> error;
    int restarts = 0;
    int leaves = 0;

    OnboardingPracticePhase phase() const override { return currentPhase; }
    float level() const override { return currentLevel; }
    bool hasDetectedInput() const override { return detected; }
    std::optional<QString> activeDeviceName() const override { return device; }
    std::optional<QString> errorMessage() const override { return error; }
    // Level and detection are cleared before move() sends the signal, so a listener never sees the
    // old run's input in the new phase. The device and error stay as the test set them.
    void restart() override
    {
        ++restarts;
        currentLevel = 0;
        detected = false;
        move(OnboardingPracticePhase::starting);
    }
    // Counts each call, even when the check is already idle, so a page that leaves twice is
    // noticed. Level and detection keep their last values.
    void leave() override
    {
        ++leaves;
        move(OnboardingPracticePhase::idle);
    }
    // Signals even when the phase is the same as before, and touches neither the level nor the
    // detection.
    void move(OnboardingPracticePhase phase)
    {
        currentPhase = phase;
        Q_EMIT changed();
    }
    // Detection is set as given and not derived from the level, so a test can play a loud input
    // that has not yet counted as heard, such as level 0.1 with false.
    void hear(float level, bool heard)
    {
        currentLevel = level;
        detected = heard;
        Q_EMIT changed();
    }
    // A new level and nothing else, as the running check reports it.
    void sound(float level)
    {
        currentLevel = level;
        Q_EMIT levelChanged();
    }
};

class RecordingSettingsLinks final : public SystemSettingsLinks {
    Q_OBJECT
public:
    QList<Pane> opened;
    bool isAvailable = true;

    bool canOpen(Pane) const override { return isAvailable; }
    // A refused open is not recorded, so the list holds only panes that really opened.
    bool open(Pane pane) override
    {
        if (isAvailable)
            opened.append(pane);
        return isAvailable;
    }
};

// Everything the microphone page needs, scripted, with two microphones in the catalogue.
struct MicrophonePageBench {
    MicrophonePageBench()
    {
        permissions.microphone = permissions.accessibility = true;
        catalog.addDevice(QStringLiteral("usb-mic"), QStringLiteral("USB Microphone"));
        // The USB microphone was added after the device list had been built over the catalogue, so
        // the list is asked to read it again.
        devices.refresh();
    }

    QTemporaryDir folder;
    // Members are built from top to bottom: the folder gives the store its path, the store backs
    // both settings objects, and the catalogue feeds the list that the manager wraps. Reordering
    // them would use an object before it exists.
    PreferenceStore store{folder.filePath(QStringLiteral("prefs.json"))};
    WhisperModeSettings whisper{store};
    AudioInputDeviceSettings deviceSettings{store};
    FakeAudioDeviceCatalog catalog;
    AudioInputDeviceList deviceList{catalog};
    AudioDeviceManager devices{deviceList};
    ScriptedMicrophoneCheck check;
    ScriptedPermissions permissions;
    ManualClock clock;
    RecordingSettingsLinks settingsLinks;
    int returnsToPermissions = 0;

    // The page over these doubles: a way back to the permissions page is counted, a microphone
    // chosen on it becomes the preferred one.
    OnboardingMicrophoneStep::Dependencies pageDependencies()
    {
        return {
            .check = {.check = check,
                      .permissions = permissions,
                      .whisperMode = whisper,
                      .clock = clock,
                      .returnToPermissions = [this] { ++returnsToPermissions; }},
            .deviceSettings = deviceSettings,
            .devices = devices,
            .choosePreferredMicrophone =
                [this](const AudioInputDevice &device) { deviceSettings.setPreferredAudioInputDeviceId(device.id); },
            .settingsLinks = settingsLinks,
        };
    }
};

} // namespace talvenor::testing
