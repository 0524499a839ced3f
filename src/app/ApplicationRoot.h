#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include "core/DebugLogFile.h"
#include "platform/Bundle.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/TextInputInteractionClock.h"
#include "providers/BFFClientConfig.h"
#include "ui/AppFocusRegistry.h"

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QSystemTrayIcon;
class QMenu;
class QTimer;
class QWidget;

namespace talvenor {

class AccelerationScheduler;
class AccelerationSettings;
class AccessibilityService;
class AccessibilityTrust;
class CompositingManager;
class AccessibleNodeReader;
class ReplyAccessibilityContextReader;
class ReplyWindowCaptureService;
class SystemReplyAccessibilityBackend;
class WindowCapture;
class ActivationPolicy;
class AppDelegate;
class AppPaths;
class AppPreferences;
class AppViewModel;
class HotkeyRouter;
class AudioFileReader;
class CloudServices;
class OnboardingAssembly;
class DictationSettings;
class AudioLevelProvider;
class OverlayStateProvider;
class RecordingOverlayPanel;
class TextEditorPanel;
class ContextProfileService;
class DictationRoad;
class AudioCaptureEngineFactory;
class AudioDeviceCatalog;
class AudioDeviceManager;
class AudioInputDeviceList;
class AudioInputDeviceMonitor;
class AudioInputDeviceRoutingService;
class AudioInputDeviceSettings;
class AudioClipPlayerFactory;
class AudioRecorderPool;
class AudioRecordingStartupGate;
class DashboardStatsStore;
class HistoryPlayback;
class HistoryStore;
class HotkeyKeycapFeedback;
class HotkeyService;
class KeyEventSources;
class KeyboardLayout;
class MicrophoneAuthorizationCache;
class MotionPreferences;
class PreferredDeviceGuard;
class RecorderPoolCaptureSource;
class RecordingHotkeyInteractionSettings;
class HistoryReRecognition;
class IdleMemoryRelease;
class HistoryRetryRecognizer;
class StatusItem;
class SyntheticKeyEventRecord;
class WhisperModeSettings;
class InstanceChannel;
class InstanceLock;
class LanguageManager;
class LaunchSettingsService;
class LoginItem;
class MainWindowRequests;
class MainWindowView;
class InputPermissionModel;
class LaunchSettingsModel;
class LocalKeyEventInterceptor;
struct SettingsPages;
class ManagedInstallationIdentity;
class ManagedUploadFormatCache;
class MultimodalConfigStore;
class AacEncoder;
class Clipboard;
class PromptStore;
class CredentialStore;
class KeyboardSynthesizer;
class SystemTextInsertionBackend;
class TextDeliveryService;
class TextInsertionService;
class Workspace;
class ProviderKeyVerifier;
class SigningKeyStore;
class MessageBoxQuitConfirmationDialog;
class MicrophoneAccess;
class MotionPreferences;
class PermissionManager;
class PermissionRelauncher;
class PersistenceController;
class QuitConfirmation;
class SystemSettingsLinks;
class ThemesAssembly;
class UnsavedTakesQuitGuard;

// The composition root: creates the program's shared services once, in start-up order, and
// wires them together.
class ApplicationRoot : public QObject {
    Q_OBJECT
public:
    explicit ApplicationRoot(QStringList arguments, QObject *parent = nullptr);
    ~ApplicationRoot() override;

    enum class InstanceClaim {
        claimed,    // this is the one instance: go on
        handedOver, // another instance runs and was given this launch's request: end
        undecided,  // no private folder or lock to tell whether another runs: end, as a failure
    };
    // Runs before anything heavy is built.
    InstanceClaim claimSingleInstance();
    // Preference bootstrap, language, services, windows, status item; then launch finished.
    void start();
    // The system asked the program to end (SIGTERM and the like): no question asked.
    void terminateFromSystem();

private:
    void listenForOtherLaunches();
    void handleInstanceRequest(const QStringList &request);
    // The areas in the order of their layers, each made on the ones above it. The desktop's
    // seams and the shell (permissions, quitting, the delegate) come first: every area reports
    // to them.
    void createPlatformServices();
    void createShellServices();
    void createHistoryServices(const AppPaths &paths);
    void createAudioServices();
    void createInsertionServices();
    void createHotkeyServices();
    void createProviderServices();
    void createPromptServices();
    void createCloudServices();
    void createContextMemory();
    // The theme library first, for the capsule and the result panel; the gallery's ways in wait
    // for the view model's onboarding gate.
    void createThemes();
    void createPanels();
    void createDictationRoad();
    void createHistoryReRecognition();
    // The panels apply what the road's presenters publish and report the user's taps to them.
    void connectPanels();
    void createScreens();
    void createKeyVerifier();
    void createSettingsPages();
    void createOnboarding();
    void createViewModel();
    MainWindowView *makeMainWindow();
    QList<QUrl> themePackageArguments() const;

    QStringList m_arguments;
    // The program's one real clock: every service, view and timer made here is handed this one,
    // and it outlives them all.
    SystemClock m_clock;
    // The debug log file in the caches folder, its lines stamped by the clock above.
    DebugLogFile m_debugLog{DebugLogFile::defaultFilePath(), m_clock};
    // The program's windows with click-outside dismissal: every floating panel, recorder and
    // editor field registers its anchor here, so it outlives every view made below.
    AppFocusRegistry m_focusRegistry;
    // The user's own typing and clicking, counted by the hotkey listener and read by the text
    // insertion and the dictation; outlives them all.
    TextInputInteractionClock m_interactionClock;
    QString m_runtimeDirectory;
    QString m_bundleIdentifier;
    // The resources and the bundle information, read once when the program starts.
    std::optional<Bundle> m_bundle;
    std::optional<BundleInfo> m_bundleInfo;
    // The managed backend's client settings, read once per start; none without a managed service.
    std::optional<BFFClientConfig> m_managedConfig;
    std::unique_ptr<InstanceLock> m_ownLock;
    std::unique_ptr<InstanceLock> m_otherBuildLock;
    InstanceChannel *m_channel = nullptr;
    QTimer *m_lockRetryTimer = nullptr;

    std::unique_ptr<AppPreferences> m_preferences;
    std::unique_ptr<LanguageManager> m_languageManager;
    std::unique_ptr<AccessibilityTrust> m_accessibilityTrust;
    std::unique_ptr<MotionPreferences> m_motion;
    // The display's compositing manager watcher, which the application owns; every floating
    // panel asks it whether fades can be seen.
    CompositingManager *m_compositing = nullptr;
    std::unique_ptr<MicrophoneAccess> m_microphoneAccess;
    std::unique_ptr<SystemSettingsLinks> m_settingsLinks;
    std::unique_ptr<LoginItem> m_loginItem;
    std::unique_ptr<ActivationPolicy> m_activationPolicy;
    std::unique_ptr<LaunchSettingsService> m_launchSettings;
    std::unique_ptr<PermissionManager> m_permissionManager;
    std::unique_ptr<PermissionRelauncher> m_relauncher;
    std::unique_ptr<MessageBoxQuitConfirmationDialog> m_quitDialog;
    std::unique_ptr<QuitConfirmation> m_quitConfirmation;
    std::unique_ptr<UnsavedTakesQuitGuard> m_unsavedTakesGuard;
    // Provider configuration and the key checks of the External API page.
    CredentialStore *m_credentials = nullptr;
    std::unique_ptr<SigningKeyStore> m_signingKeys;
    std::unique_ptr<ManagedInstallationIdentity> m_identity;
    std::unique_ptr<ManagedUploadFormatCache> m_uploadFormatCache;
    std::unique_ptr<AacEncoder> m_aacEncoder;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<MultimodalConfigStore> m_multimodalStore;
    std::unique_ptr<ProviderKeyVerifier> m_keyVerifier;
    // What the dictation reads besides the road: prompts and glossary, the segmentation's
    // scheduler and settings, and the lab switches.
    std::unique_ptr<PromptStore> m_promptStore;
    std::unique_ptr<AccelerationScheduler> m_accelerationScheduler;
    std::unique_ptr<AccelerationSettings> m_accelerationSettings;
    // The allowance, the vocabulary and the cloud clients, over the network and identity above;
    // the glossary it follows is the prompt store's.
    std::unique_ptr<CloudServices> m_cloud;
    std::unique_ptr<MainWindowRequests> m_mainWindowRequests;
    std::unique_ptr<MainWindowView> m_mainWindow;
    std::unique_ptr<AppDelegate> m_delegate;

    std::unique_ptr<SyntheticKeyEventRecord> m_syntheticKeyEvents;
    std::unique_ptr<KeyEventSources> m_keyEventSources;
    std::unique_ptr<KeyboardLayout> m_keyboardLayout;
    // Writing into the focused field of another program.
    std::unique_ptr<AccessibilityService> m_accessibility;
    // How a spoken reply command sees another program's conversation window.
    std::unique_ptr<AccessibleNodeReader> m_replyNodes;
    std::unique_ptr<SystemReplyAccessibilityBackend> m_replyAccessibility;
    std::unique_ptr<ReplyAccessibilityContextReader> m_replyReader;
    std::unique_ptr<WindowCapture> m_windowCapture;
    std::unique_ptr<ReplyWindowCaptureService> m_replyCapture;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<KeyboardSynthesizer> m_keyboardSynthesizer;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<SystemTextInsertionBackend> m_insertionBackend;
    std::unique_ptr<TextInsertionService> m_textInsertion;
    std::unique_ptr<TextDeliveryService> m_textDelivery;
    std::unique_ptr<HotkeyService> m_hotkeyService;
    std::unique_ptr<RecordingHotkeyInteractionSettings> m_interactionSettings;
    std::unique_ptr<HotkeyKeycapFeedback> m_keycapFeedback;

    std::unique_ptr<AudioDeviceCatalog> m_audioCatalog;
    std::unique_ptr<AudioInputDeviceList> m_audioDevices;
    std::unique_ptr<AudioInputDeviceSettings> m_audioSettings;
    std::unique_ptr<WhisperModeSettings> m_whisperSettings;
    std::unique_ptr<AudioInputDeviceRoutingService> m_audioRouting;
    std::unique_ptr<AudioDeviceManager> m_audioDeviceManager;
    std::unique_ptr<PreferredDeviceGuard> m_preferredDeviceGuard;
    std::unique_ptr<AudioInputDeviceMonitor> m_audioDeviceMonitor;
    std::unique_ptr<AudioCaptureEngineFactory> m_captureEngineFactory;
    std::unique_ptr<MicrophoneAuthorizationCache> m_captureAuthorization;
    std::unique_ptr<AudioRecordingStartupGate> m_recordingStartGate; // outlives the pool
    std::unique_ptr<AudioRecorderPool> m_recorderPool;
    std::unique_ptr<RecorderPoolCaptureSource> m_captureSource;

    // The theme library, the gallery and the editor.
    std::unique_ptr<ThemesAssembly> m_themes;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<PersistenceController> m_persistence;
    std::unique_ptr<AudioClipPlayerFactory> m_clipPlayers;
    std::unique_ptr<DashboardStatsStore> m_dashboardStats;
    std::unique_ptr<HistoryPlayback> m_historyPlayback;
    std::unique_ptr<HistoryStore> m_historyStore;
    // The context memory that the dictations feed and the enhancement prompt reads; outlives the road.
    std::unique_ptr<ContextProfileService> m_contextProfile;
    // What the dictation shows: the capsule and the result panel on screen, each applying the
    // look of its presenter on the road. The capsule's state and waveform frame outlive it.
    std::unique_ptr<OverlayStateProvider> m_capsuleState;
    std::unique_ptr<AudioLevelProvider> m_capsuleLevels;
    std::unique_ptr<RecordingOverlayPanel> m_capsulePanel;
    std::unique_ptr<TextEditorPanel> m_resultPanel;
    // The dictation from the hotkey's start to what the user sees of a take.
    std::unique_ptr<DictationRoad> m_dictationRoad;
    // Reads the dictation: goes before it.
    std::unique_ptr<IdleMemoryRelease> m_idleMemoryRelease;
    std::unique_ptr<DictationSettings> m_dictationSettings;
    // Recognising a stored recording again, for the history tab's retry; uses the dictation's client.
    std::unique_ptr<HistoryReRecognition> m_historyReRecognition;
    std::unique_ptr<HistoryRetryRecognizer> m_historyRetryRecognizer;
    std::unique_ptr<HotkeyRouter> m_hotkeyRouter;
    std::unique_ptr<AppViewModel> m_viewModel;
    // The sample recording's reader, shared by the hotkey page, the gallery and the editor.
    std::unique_ptr<AudioFileReader> m_audioFiles;
    // The guided first run; every way into the program leads there until it is completed.
    std::unique_ptr<OnboardingAssembly> m_onboarding;
    // The settings pages of the main window and what they see of the shell's services.
    std::unique_ptr<LocalKeyEventInterceptor> m_keyInterceptor;
    std::unique_ptr<InputPermissionModel> m_inputPermissions;
    std::unique_ptr<LaunchSettingsModel> m_launchSettingsModel;
    std::unique_ptr<SettingsPages> m_settingsPages;
};

} // namespace talvenor
