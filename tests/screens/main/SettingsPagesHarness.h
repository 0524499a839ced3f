#pragma once

#include "ExternalAPITestSupport.h"

#include "audio/AudioDeviceManager.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/WhisperModeSettings.h"
#include "audio/support/FakeAudioDeviceCatalog.h"
#include "core/LanguageManager.h"
#include "ui/AppFocusRegistry.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryStore.h"
#include "history/PersistenceController.h"
#include "history/support/FakeAudioClipPlayer.h"
#include "hotkey/HotkeyConfig.h"
#include "hotkey/HotkeyKeycapFeedback.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "platform/KeyboardBackends.h"
#include "screens/main/InputPermissionModel.h"
#include "screens/main/LaunchSettingsModel.h"
#include "screens/main/SettingsPages.h"
#include "session/DictationSettings.h"
#include "support/ManualClock.h"

#include <QSignalSpy>

#include <vector>

namespace talvenor::testing {

// The permission state as the input page sees it, set by the test; counts the polls it is asked for.
class FakeInputPermissions final : public InputPermissionModel {
    Q_OBJECT
public:
    // The starting values describe a machine with everything granted. Writing a field sends no
    // signal, so call announce() afterwards to make a page read it again.
    bool microphone = true;
    bool accessibility = true;
    bool fnConfigured = true;
    bool suspended = false;
    bool requestingMicrophone = false;
    bool recovery = false;
    int monitoringStarts = 0;
    int monitoringStops = 0;
    // Tokens handed out and not yet returned. With the two counters it shows whether a page
    // stopped the monitoring it started, and not merely that it called stop.
    QList<QUuid> activeTokens;
    int microphoneRequests = 0;
    QStringList openedPanes;
    int keyboardOpenings = 0;
    int restartRequests = 0;
    // Set by a restart request and not reset in this class; a test that needs it false again
    // clears it.
    bool restartInProgress = false;
    QStringList refreshSources;

    bool isMicrophoneGranted() const override { return microphone; }
    bool isAccessibilityGranted() const override { return accessibility; }
    bool isFnKeyConfiguredCorrectly() const override { return fnConfigured; }
    bool isSuspended() const override { return suspended; }
    bool isRequestingMicrophone() const override { return requestingMicrophone; }
    bool showsAccessibilityRecovery() const override { return recovery; }
    // The interval is ignored and no timer runs, so the state changes only when a test changes it.
    // Each start gets its own token, even when several overlap.
    QUuid startMonitoring(std::chrono::milliseconds) override
    {
        ++monitoringStarts;
        activeTokens.append(QUuid::createUuid());
        return activeTokens.last();
    }
    // Counts every call, including one with an unknown or already returned token, which leaves the
    // list as it is.
    void stopMonitoring(const QUuid &token) override
    {
        ++monitoringStops;
        activeTokens.removeAll(token);
    }
    void requestAccessibility() override {}
    // Only counts the request. The grant does not change, so a test sets the microphone field
    // itself to play the user's answer.
    void requestMicrophone() override { ++microphoneRequests; }
    void openPrivacySettings(const QString &pane) override { openedPanes.append(pane); }
    void openKeyboardSettings() override { ++keyboardOpenings; }
    void restartAfterPermissionChange() override
    {
        ++restartRequests;
        restartInProgress = true;
    }
    bool isRestartInProgress() const override { return restartInProgress; }
    void refresh(const QString &source) override { refreshSources.append(source); }
    void announce() { Q_EMIT changed(); }
};

// Launch settings that succeed, kept in memory.
class MemoryLaunchSettings final : public LaunchSettingsModel {
    Q_OBJECT
public:
    bool launch = false;
    bool hidden = false;
    bool launchAtLogin() const override { return launch; }
    bool startHidden() const override { return hidden; }
    // Always empty, which stands for no failure.
    QString errorMessage() const override { return {}; }
    // Announces the change even when the value is the same as before, so signal counts include
    // repeated writes.
    void setLaunchAtLogin(bool enabled) override
    {
        launch = enabled;
        Q_EMIT changed();
    }
    void setStartHidden(bool value) override
    {
        hidden = value;
        Q_EMIT changed();
    }
    // There is no system state to read back, so the value in memory stays as it is.
    void refreshLaunchAtLogin() override {}
};

// Gives the same letter for every key code, so key names do not depend on the keyboard layout of
// the machine running the tests.
class LetterLayout final : public KeyboardLayout {
public:
    QString keyCharacter(std::uint16_t) const override { return QStringLiteral("k"); }
};

// Every service the settings pages edit, over preference files, a history store file and a
// microphone list in a throw-away folder; the hotkey in force is a plain value here. Needs a
// language manager installed (ScopedLanguage).
class SettingsPagesHarness : public ConfigStoreHarness {
public:
    SettingsPagesHarness()
    {
        // The history store is built last because it is handed the three objects created before
        // it.
        m_persistence = std::make_unique<PersistenceController>(m_folder.filePath(QStringLiteral("app")));
        m_stats = std::make_unique<DashboardStatsStore>(m_shared, m_clock, QTimeZone::utc());
        // Returns each key unchanged, so texts from playback appear as their keys rather than as
        // translations.
        m_playback = std::make_unique<HistoryPlayback>(m_players, m_clock, [](const QString &key) { return key; });
        m_history = std::make_unique<HistoryStore>(
            HistoryStore::Dependencies{*m_persistence, m_standard, *m_stats, *m_playback, m_clock});
        // The spy is connected before the state is checked. If housekeeping is already done, no
        // further signal is due and waiting would cost the full 30 seconds.
        QSignalSpy finished(m_history.get(), &HistoryStore::housekeepingFinished);
        if (!m_history->hasFinishedHousekeeping())
            finished.wait(30000);
    }

    // The user's own providers with a language model and a key: voice commands have a model.
    static MultimodalConfig languageModelConfig()
    {
        MultimodalConfig config = MultimodalConfig::installationDefault();
        config.transcriptionRoute = TranscriptionRoute::customProvider;
        // Every role that has a configuration gets a key, not only the language model. A role
        // without one yields null and is skipped.
        for (ModelRole role : kAllModelRoles) {
            if (const ModelRoleConfiguration *slot = config.slot(role))
                config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(role, slot->provider), QStringLiteral("sk-test"));
        }
        return config;
    }

    // Each call returns a new set over the same services, so a change made through one set is
    // visible through another.
    SettingsPages pages()
    {
        LanguageManager &language = *LanguageManager::shared();
        return SettingsPages{
            .input = {.permissions = m_permissions,
                      .whisperMode = m_whisper,
                      .interaction = m_interaction,
                      .currentHotkey = [this] { return m_hotkey; },
                      .updateHotkey =
                          [this](const HotkeyConfig &config) {
                              // The value in force is replaced and every save is also listed in
                              // order, so a test can spot a repeated save that m_hotkey alone
                              // would hide.
                              m_hotkey = config;
                              m_savedHotkeys.push_back(config);
                          },
                      .keycapFeedback = m_keycapFeedback,
                      .keyboardLayout = m_layout,
                      .keyInterceptor = *m_interceptor,
                      .focusRegistry = m_focusRegistry,
                      .deviceSettings = m_deviceSettings,
                      .devices = m_devices,
                      .choosePreferredDevice =
                          [this](const AudioInputDevice &device) {
                              // Choosing a device stores only its id as the preference; the device
                              // list is not touched.
                              m_deviceSettings.setPreferredAudioInputDeviceId(device.id);
                          },
                      .standard = m_standard,
                      .language = language,
                      .fnKeyReachesDesktop = [this] { return m_hasFnKey; },
                      .reduceMotion = true},
            .general = {.language = language,
                        .launchSettings = m_launch,
                        .standard = m_standard,
                        .shared = m_shared,
                        .history = *m_history,
                        .showOnboarding = [this] { ++m_onboardingOpenings; }},
            .lab = {.settings = m_dictation,
                    .multimodalStore = store(),
                    .language = language,
                    .standard = m_standard,
                    .shared = m_shared},
            .translation = {.settings = m_dictation,
                            .multimodalStore = store(),
                            .language = language,
                            .standard = m_standard,
                            .shared = m_shared}};
    }

    // The folder and the shared store come from the base class, so they exist before these
    // initializers run.
    PreferenceStore m_standard{m_folder.filePath(QStringLiteral("standard.json"))};
    ManualClock m_clock;
    FakeAudioClipPlayerFactory m_players;
    // This and the next three are filled in by the constructor. Members are destroyed in reverse
    // order, so the history store goes before the playback, statistics and persistence it uses.
    std::unique_ptr<PersistenceController> m_persistence;
    std::unique_ptr<DashboardStatsStore> m_stats;
    std::unique_ptr<HistoryPlayback> m_playback;
    std::unique_ptr<HistoryStore> m_history;
    FakeInputPermissions m_permissions;
    MemoryLaunchSettings m_launch;
    WhisperModeSettings m_whisper{m_shared};
    RecordingHotkeyInteractionSettings m_interaction{m_shared};
    HotkeyConfig m_hotkey = HotkeyConfig::defaultConfig();
    std::vector<HotkeyConfig> m_savedHotkeys;
    HotkeyKeycapFeedback m_keycapFeedback;
    LetterLayout m_layout;
    std::unique_ptr<LocalKeyEventInterceptor> m_interceptor = keyboardBackends::createLocalInterceptor();
    AppFocusRegistry m_focusRegistry;
    // The catalog feeds the list and the list feeds the manager, so these three must stay in this
    // order. Tests change devices through the catalog.
    FakeAudioDeviceCatalog m_catalog;
    AudioInputDeviceList m_deviceList{m_catalog};
    AudioDeviceManager m_devices{m_deviceList};
    AudioInputDeviceSettings m_deviceSettings{m_shared};
    // One object serves both the lab and the translation page, so a setting changed on one is seen
    // by the other.
    DictationSettings m_dictation{m_standard, m_shared};
    // Read each time the input page asks, so a test may change it after pages() was called.
    bool m_hasFnKey = false;
    int m_onboardingOpenings = 0;
};

} // namespace talvenor::testing
