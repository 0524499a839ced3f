#include "ApplicationRoot.h"

#include "app/AppDelegate.h"
#include "app/AppLogging.h"
#include "app/AppPreferences.h"
#include "app/AppViewModel.h"
#include "app/FloatingWidgetPanel.h"
#include "app/HotkeyRouter.h"
#include "app/LaunchBootstrapHooks.h"
#include "app/LaunchSettingsService.h"
#include "app/MessageBoxQuitConfirmationDialog.h"
#include "app/OnboardingAssembly.h"
#include "app/PermissionManager.h"
#include "app/PermissionRelaunch.h"
#include "app/PermissionRelauncher.h"
#include "app/PreferenceBootstrap.h"
#include "app/SettingsScreenModels.h"
#include "app/ThemesAssembly.h"
#include "app/QuitConfirmation.h"
#include "app/UnsavedTakesQuitGuard.h"
#include "app/SingleInstanceCheck.h"
#include "app/TrayStatusItem.h"
#include "app/WarmUpHintPanel.h"
#include "audio/AudioDeviceManager.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceMonitor.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/AudioRecorderPool.h"
#include "audio/AudioRecordingStartupGate.h"
#include "audio/MicrophoneAuthorizationCache.h"
#include "audio/MissingPreferredDeviceDialogView.h"
#include "audio/PreferredDeviceGuard.h"
#include "audio/WhisperModeSettings.h"
#include "core/AppLanguage.h"
#include "core/DebugLogFile.h"
#include "core/DebugLogger.h"
#include "core/LanguageManager.h"
#include "core/LogText.h"
#include "context/ContextProfileService.h"
#include "dictation/assembly/CloudServices.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/assembly/DictationRoad.h"
#include "dictation/capture/DictationController.h"
#include "dictation/presentation/CapsulePresenter.h"
#include "dictation/presentation/ResultPresenter.h"
#include "dictation/processing/DictationQueue.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryStore.h"
#include "history/PersistenceController.h"
#include "hotkey/HotkeyConfig.h"
#include "hotkey/HotkeyKeycapFeedback.h"
#include "hotkey/HotkeyService.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "insertion/SystemTextInsertionBackend.h"
#include "insertion/TextDeliveryService.h"
#include "insertion/TextInsertionService.h"
#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/window/OnboardingWindowController.h"
#include "platform/AudioFileReader.h"
#include "overlay/AudioLevelProvider.h"
#include "overlay/OverlayStateProvider.h"
#include "overlay/RecordingOverlayPanel.h"
#include "overlay/WaveformSpectrumDriver.h"
#include "platform/AacEncoder.h"
#include "platform/AccessibilityService.h"
#include "platform/AccessibilityTrust.h"
#include "platform/ActivationPolicy.h"
#include "platform/AppPaths.h"
#include "platform/AudioCaptureEngine.h"
#include "platform/AudioClipPlayer.h"
#include "platform/AudioDeviceCatalog.h"
#include "platform/Bundle.h"
#include "platform/BundleInfo.h"
#include "platform/Clipboard.h"
#include "platform/CompositingManager.h"
#include "platform/Clock.h"
#include "platform/MemoryRelease.h"
#include "platform/CredentialStoreLoader.h"
#include "platform/InstanceChannel.h"
#include "platform/InstanceDirectory.h"
#include "platform/InstanceLock.h"
#include "platform/KeyEventTap.h"
#include "platform/KeyboardBackends.h"
#include "platform/KeyboardLayout.h"
#include "platform/LoginItem.h"
#include "platform/MicrophoneAccess.h"
#include "platform/MotionPreferences.h"
#include "platform/ProcessIdentity.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "platform/SystemSettingsLinks.h"
#include "platform/WindowCapture.h"
#include "postprocess/ReplyAccessibilityContextReader.h"
#include "postprocess/ReplyWindowCaptureService.h"
#include "platform/TextInputInteractionClock.h"
#include "platform/ScreenLayout.h"
#include "platform/Workspace.h"
#include "platform/linux/KeychainSigningKeyStore.h"
#include "prompts/PromptStore.h"
#include "providers/BFFClientConfig.h"
#include "providers/ManagedEntitlementStore.h"
#include "providers/ManagedInstallationIdentity.h"
#include "providers/ManagedUploadFormatCache.h"
#include "providers/MultimodalConfig.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/MultimodalConfigStore.h"
#include "providers/ProviderPreferenceKeys.h"
#include "result_panel/TextEditorPanel.h"
#include "screens/history/HistoryPopoverPanel.h"
#include "screens/history/HistoryRetryRecognizer.h"
#include "screens/history/HistoryScreen.h"
#include "dictation/assembly/IdleMemoryRelease.h"
#include "dictation/processing/HistoryReRecognition.h"
#include "screens/main/MainWindowRequests.h"
#include "screens/main/MainWindowView.h"
#include "screens/main/ProviderKeyVerifier.h"
#include "screens/main/SettingsPages.h"
#include "screens/main/VerificationClip.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSettings.h"
#include "segmentation/SileroDetectorSource.h"
#include "session/DictationSettings.h"
#include "session/RecorderPoolCaptureSource.h"
#include "theme/ThemeBackgroundWork.h"
#include "theme/ThemeError.h"
#include "theme/ThemeStore.h"
#include "transports/EncodedAudio.h"
#include "transports/FunASRVocabularyStore.h"
#include "transports/MultimodalService.h"
#include "ui/ProgramMessageBox.h"

#include <QSessionManager>
#include <QApplication>
#include <QDateTime>
#include <QPointer>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

namespace talvenor {

namespace {

// How long after a key-down the permissions are read again.
constexpr std::chrono::milliseconds kPermissionReadingDelay{300};

constexpr auto kActivateRequest = "activate";
constexpr std::chrono::milliseconds kLockRetryInterval{200};
constexpr std::chrono::milliseconds kHandOverTimeout{15000};

// The managed backend's client settings, taken from the bundle information; read once per start
// and shared by everything that talks to the managed service.
std::optional<BFFClientConfig> readManagedConfig(const BundleInfo &info)
{
    std::optional<BFFClientConfig> config = BFFClientConfig::load(info);
    DebugLogger::shared().log(config ? QStringLiteral("[Managed] service configuration read: environment=%1")
                                           .arg(config->environment)
                                     : QStringLiteral("[Managed] service configuration read: none"));
    return config;
}

// Loads the stored provider configuration in the background; the pages show the default
// until it arrives and follow the store's change signal.
QCoro::Task<> loadMultimodalConfig(MultimodalConfigStore &store)
{
    co_await store.load();
}

} // namespace

ApplicationRoot::ApplicationRoot(QStringList arguments, QObject *parent)
    : QObject(parent)
    , m_arguments(std::move(arguments))
    , m_bundleIdentifier(BundleInfo::buildBundleIdentifier())
{
}

ApplicationRoot::~ApplicationRoot()
{
    // The view model, status item and windows go before the services they call; the dictation
    // goes before the microphone and the writing it drives.
    m_viewModel.reset();
    m_hotkeyRouter.reset();
    if (m_themes)
        m_themes->releaseWindows();
    m_statusItem.reset();
    m_mainWindow.reset();
    m_keyVerifier.reset();
    m_idleMemoryRelease.reset();
    m_dictationRoad.reset();
    // The onboarding pages run the practice engine, which captures from the recorder pool.
    m_onboarding.reset();
    // The process's shared thread pools outlive this root and the application object, while their
    // work uses both (the upload encoder held here, the font database): it ends now that nothing
    // starts more. Queued work is not dropped: each worker registering theme fonts ahead counts
    // itself out only when it runs.
    themeBackgroundWork::pool().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    if (m_audioDeviceMonitor)
        m_audioDeviceMonitor->stopDeviceMonitors();
    m_captureSource.reset();
    if (m_audioRouting)
        m_audioRouting->setPreparedCacheInvalidator({});
    m_recorderPool.reset();
    m_textDelivery.reset();
    m_textInsertion.reset();
    m_insertionBackend.reset();
    m_hotkeyService.reset();
    LanguageManager::setShared(nullptr);
    m_delegate.reset();
}

ApplicationRoot::InstanceClaim ApplicationRoot::claimSingleInstance()
{
    const AppPaths paths = AppPaths::fromEnvironment(m_bundleIdentifier);
    const std::optional<QString> directory =
        InstanceDirectory::resolve(paths.runtimeDirectory(), paths.instanceFallbackDirectory());
    const QString otherIdentifier = m_bundleIdentifier == QLatin1String(BundleInfo::kReleaseBundleIdentifier)
        ? QString::fromLatin1(BundleInfo::kDebugBundleIdentifier)
        : QString::fromLatin1(BundleInfo::kReleaseBundleIdentifier);
    if (directory) {
        m_runtimeDirectory = *directory;
        m_ownLock = InstanceLock::create(m_runtimeDirectory, m_bundleIdentifier);
        m_otherBuildLock = InstanceLock::create(m_runtimeDirectory, otherIdentifier);
    }
    // Running blind could put two instances on one store and one hotkey.
    if (!m_ownLock || !m_otherBuildLock) {
        qCWarning(lcApp) << "[AppDelegate] cannot tell whether another instance is running; not starting";
        return InstanceClaim::undecided;
    }
    const QStringList arguments = m_arguments;
    const QString ownExecutable = currentExecutablePath();
    SingleInstanceCheck check(
        [this](const QString &identifier) {
            return identifier == m_bundleIdentifier ? m_ownLock->otherHolder() : m_otherBuildLock->otherHolder();
        },
        [arguments, ownExecutable](qint64 pid) {
            return permissionRelaunch::isPermissionRelaunchParent(arguments, pid, processExecutablePath(pid), ownExecutable);
        });

    const SingleInstanceCheck::Claim claim =
        check.claim(m_bundleIdentifier, [this] { return m_ownLock->tryAcquire(); });
    if (claim.isUndecided) {
        qCWarning(lcApp) << "[AppDelegate] the instance lock kept changing hands; not starting";
        return InstanceClaim::undecided;
    }
    const std::optional<SingleInstanceCheck::RunningInstance> &other = claim.other;
    if (!other)
        return InstanceClaim::claimed;

    // The launch line is written before the check, as every launch writes one.
    const std::unique_ptr<AccessibilityTrust> trust = AccessibilityTrust::createAtspi();
    m_debugLog.append(QStringLiteral("applicationDidFinishLaunching, AXIsProcessTrusted=")
                      + logText::boolText(trust->isTrusted()));
    qInfo().noquote() << SingleInstanceCheck::kAnotherInstanceLogLine;
    QStringList request{QLatin1String(kActivateRequest)};
    for (const QUrl &url : themePackageArguments())
        request.append(url.toLocalFile());
    // The other instance may still be starting: it listens once its start-up is through.
    if (!InstanceChannel::send(m_runtimeDirectory, other->bundleIdentifier, request, kHandOverTimeout))
        qCWarning(lcApp) << "[AppDelegate] the running instance did not take the request";
    return InstanceClaim::handedOver;
}

QList<QUrl> ApplicationRoot::themePackageArguments() const
{
    QList<QUrl> urls;
    for (qsizetype i = 1; i < m_arguments.size(); ++i) {
        const QString &argument = m_arguments.at(i);
        if (argument == QLatin1String(permissionRelaunch::kParentArgument)) {
            ++i;
            continue;
        }
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        if (QFileInfo(argument).suffix().toLower() == QLatin1String(AppDelegate::kThemePackageExtension))
            urls.append(QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()));
    }
    return urls;
}

void ApplicationRoot::listenForOtherLaunches()
{
    m_channel = new InstanceChannel(m_runtimeDirectory, m_bundleIdentifier, this);
    connect(m_channel, &InstanceChannel::requestReceived, this, &ApplicationRoot::handleInstanceRequest);
    m_channel->listen();
}

void ApplicationRoot::handleInstanceRequest(const QStringList &request)
{
    QList<QUrl> urls;
    bool activate = false;
    for (const QString &line : request) {
        if (line == QLatin1String(kActivateRequest))
            activate = true;
        else if (QFileInfo(line).isAbsolute())
            urls.append(QUrl::fromLocalFile(line));
    }
    // A launch that opens packages lands on the gallery; the main window stays where it was.
    if (!urls.isEmpty()) {
        m_delegate->openUrls(urls);
        return;
    }
    if (activate) {
        bool hasVisibleWindows = false;
        for (QWidget *window : QApplication::topLevelWidgets())
            hasVisibleWindows = hasVisibleWindows || (window->isVisible() && isMainWindow(window));
        if (m_delegate->applicationShouldHandleReopen(hasVisibleWindows) && m_mainWindow) {
            m_mainWindow->raise();
            m_mainWindow->activateWindow();
        }
    }
}

void ApplicationRoot::start()
{
    const AppPaths paths = AppPaths::fromEnvironment(m_bundleIdentifier);

    // The bundle information needs only the environment; the bootstrap's repair of the provider
    // configuration depends on whether it names a managed service.
    m_bundle = Bundle::fromEnvironment();
    m_bundleInfo = BundleInfo::load(*m_bundle);
    m_managedConfig = readManagedConfig(*m_bundleInfo);

    // Preferences first: nothing below may read one before the bootstrap has run.
    m_preferences = std::make_unique<AppPreferences>(paths.preferencesDirectory(), m_bundleIdentifier);
    PreferenceBootstrap(m_preferences->shared(), m_preferences->standard(), m_preferences->migrationDomains(),
                        LegacyDataMigration::Folders{.applicationSupport = paths.applicationSupportDirectory(),
                                                     .home = QDir::homePath()},
                        appLanguage::systemPreferredLanguages, launchBootstrapHooks(m_managedConfig.has_value()))
        .run();
    m_languageManager = std::make_unique<LanguageManager>(m_preferences->shared(), *m_bundle);
    LanguageManager::setShared(m_languageManager.get());

    createPlatformServices();
    createShellServices();
    // The areas, each on the ones above it.
    createHistoryServices(paths);
    createAudioServices();
    createInsertionServices();
    createHotkeyServices();
    createProviderServices();
    createPromptServices();
    createCloudServices();
    createContextMemory();
    createThemes();
    // The capsule is there before the road: the capture feeds its waveform.
    createPanels();
    createDictationRoad();
    createHistoryReRecognition();
    connectPanels();
    createScreens();
    createOnboarding();
    createViewModel();

    // The main window is presented at launch unless it waits for onboarding; one that is to
    // start hidden is not put on the screen only to be taken off again.
    if (!m_delegate->isOnboardingPending() && !m_launchSettings->startHidden())
        m_mainWindow->show();

    if (m_ownLock->isHeld()) {
        listenForOtherLaunches();
    } else {
        // The relaunch parent still holds the lock for a moment; take it over once it is gone.
        m_lockRetryTimer = new QTimer(this);
        connect(m_lockRetryTimer, &QTimer::timeout, this, [this] {
            if (!m_ownLock->tryAcquire())
                return;
            m_lockRetryTimer->stop();
            listenForOtherLaunches();
        });
        m_lockRetryTimer->start(kLockRetryInterval);
    }

    m_delegate->applicationDidFinishLaunching(m_accessibilityTrust->isTrusted());
    const QList<QUrl> packages = themePackageArguments();
    if (!packages.isEmpty())
        m_delegate->openUrls(packages);
}

void ApplicationRoot::createPlatformServices()
{
    m_accessibilityTrust = AccessibilityTrust::createAtspi();
    m_microphoneAccess = MicrophoneAccess::createPulse();
    m_settingsLinks = SystemSettingsLinks::createDesktop();
    // Read once, here: the views and the dictation's typing share the answer.
    m_motion = MotionPreferences::create();
    m_compositing = &CompositingManager::current();
    m_loginItem = LoginItem::createXdgAutostart(m_bundleIdentifier, currentExecutablePath());
    m_activationPolicy = std::make_unique<ActivationPolicy>();
    // One record of the program's own key events, shared by the listener and the synthesiser.
    m_syntheticKeyEvents = std::make_unique<SyntheticKeyEventRecord>(m_clock);
    m_keyEventSources = keyboardBackends::createEventSources(*m_syntheticKeyEvents);
    m_keyboardLayout = keyboardBackends::createLayout();
    m_keyInterceptor = keyboardBackends::createLocalInterceptor();
    // The sample recording the hotkey page, the gallery and the editor play.
    m_audioFiles = AudioFileReader::createWav();
}

// The shell every area reports to: launch settings, permissions, quitting, the delegate.
void ApplicationRoot::createShellServices()
{
    m_launchSettings = std::make_unique<LaunchSettingsService>(*m_loginItem, m_preferences->shared(), *m_activationPolicy);
    m_permissionManager = std::make_unique<PermissionManager>(PermissionManager::Dependencies{
        .microphone = *m_microphoneAccess,
        .accessibility = *m_accessibilityTrust,
        .settingsLinks = *m_settingsLinks,
        .clock = m_clock,
        // Linux has no Fn-key action setting: unset, so it never blocks the hotkey.
        .fnUsageType = [] { return std::optional<int>(); },
        .bundleIdentifier = m_bundleIdentifier,
        .bundlePath = currentExecutablePath()});
    connect(m_permissionManager.get(), &PermissionManager::settingsUnavailable, this, [](const QString &message) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Talvenor"), message);
        showProgramIcon(box);
        box.exec();
    });
    m_relauncher = std::make_unique<PermissionRelauncher>(currentExecutablePath(), currentProcessId());
    connect(m_relauncher.get(), &PermissionRelauncher::permissionRestartFailed, this, [] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Talvenor"),
                        localizedString(QStringLiteral("permissions.restart_failed")));
        box.setInformativeText(localizedString(QStringLiteral("permissions.restart_manual")));
        showProgramIcon(box);
        box.exec();
    });
    // What the settings screens and onboarding's first page see of the two.
    m_inputPermissions = std::make_unique<PermissionManagerInputModel>(*m_permissionManager, *m_relauncher);
    m_launchSettingsModel = std::make_unique<LaunchSettingsServiceModel>(*m_launchSettings);

    m_quitDialog = std::make_unique<MessageBoxQuitConfirmationDialog>();
    m_quitConfirmation = std::make_unique<QuitConfirmation>(m_preferences->shared(), *m_quitDialog);

    PreferenceStore &shared = m_preferences->shared();
    m_delegate = std::make_unique<AppDelegate>(AppDelegate::Dependencies{
        .quitConfirmation = *m_quitConfirmation,
        .launchSettings = *m_launchSettings,
        .isOnboardingCompleted = [&shared] { return OnboardingCoordinator::isOnboardingCompleted(shared); },
        .applyMainWindowLayout = &MainWindowView::applyLayoutRule,
        .windows = [] { return QApplication::topLevelWidgets(); },
        .appendDebugLogLine = [this](const QString &line) { m_debugLog.append(line); },
        .terminate = [] { QCoreApplication::quit(); }});
    connect(m_relauncher.get(), &PermissionRelauncher::permissionRestartReady, m_delegate.get(),
            &AppDelegate::terminateForPermissionRestart);
}

void ApplicationRoot::createHistoryServices(const AppPaths &paths)
{
    m_persistence = std::make_unique<PersistenceController>(PersistenceController::applicationFolder(paths));
    m_clipPlayers = AudioClipPlayerFactory::createQtMultimedia();
    m_dashboardStats = std::make_unique<DashboardStatsStore>(m_preferences->shared(), m_clock);
    m_historyPlayback = std::make_unique<HistoryPlayback>(*m_clipPlayers, m_clock,
                                                          [](const QString &key) { return localizedString(key); });
    m_historyStore = std::make_unique<HistoryStore>(HistoryStore::Dependencies{.persistence = *m_persistence,
                                                                                .standardStore = m_preferences->standard(),
                                                                                .stats = *m_dashboardStats,
                                                                                .playback = *m_historyPlayback,
                                                                                .clock = m_clock,
                                                                                .setAsideFolder = paths.setAsideDirectory()});
}

void ApplicationRoot::createAudioServices()
{
    PreferenceStore &shared = m_preferences->shared();
    m_audioCatalog = createAudioDeviceCatalog();
    m_audioDevices = std::make_unique<AudioInputDeviceList>(*m_audioCatalog);
    m_audioSettings = std::make_unique<AudioInputDeviceSettings>(shared);
    m_whisperSettings = std::make_unique<WhisperModeSettings>(shared);
    m_audioRouting = std::make_unique<AudioInputDeviceRoutingService>(*m_audioSettings, *m_audioDevices,
                                                                      m_clock);
    m_audioDeviceManager = std::make_unique<AudioDeviceManager>(*m_audioDevices);
    m_preferredDeviceGuard = std::make_unique<PreferredDeviceGuard>(
        *m_audioRouting, *m_audioSettings, *m_audioDevices, m_clock,
        [] { return std::make_unique<MissingPreferredDeviceDialogWindow>(); });
    m_audioDeviceMonitor = std::make_unique<AudioInputDeviceMonitor>(*m_audioCatalog, *m_audioDevices, *m_audioRouting,
                                                                     *m_audioDeviceManager, *m_preferredDeviceGuard);

    QString reason;
    m_captureEngineFactory = createPulseAudioCaptureEngineFactory(&reason);
    if (!m_captureEngineFactory) {
        qCWarning(lcApp).noquote() << "[AppDelegate] no sound server for recording:" << reason;
    } else {
        MicrophoneAccess *microphone = m_microphoneAccess.get();
        PreferredDeviceGuard *guard = m_preferredDeviceGuard.get();
        WhisperModeSettings *whisper = m_whisperSettings.get();
        m_recordingStartGate = std::make_unique<AudioRecordingStartupGate>();
        AudioCaptureEnvironment environment(*m_audioRouting, *m_audioDevices, *m_captureEngineFactory,
                                            m_clock, *m_recordingStartGate);
        m_captureAuthorization = std::make_unique<MicrophoneAuthorizationCache>(
            [microphone] { return microphone->status() == MicrophoneAccess::Status::Authorized; },
            m_clock);
        environment.isMicrophoneAuthorized = [authorization = m_captureAuthorization.get()] {
            return authorization->isAuthorized();
        };
        environment.checkPreferredDevice = [guard](const QString &trigger) { guard->checkPreferredDevice(trigger); };
        environment.isWhisperModeEnabled = [whisper] { return whisper->isEnabled(); };
        m_recorderPool = std::make_unique<AudioRecorderPool>(std::move(environment));
        // Device, fallback and preferred-microphone changes discard the parked engines.
        // They also drop the remembered authorisation: the sound server may have gone with them.
        m_audioRouting->setPreparedCacheInvalidator(
            [pool = m_recorderPool.get(), authorization = m_captureAuthorization.get()](const QString &reason) {
                authorization->forget();
                pool->invalidatePreparedCache(reason);
            });
        connect(m_audioDeviceMonitor.get(), &AudioInputDeviceMonitor::audioInputTopologyDidChange,
                m_recorderPool.get(), &AudioRecorderPool::notifyInputTopologyChanged);
        m_captureSource = std::make_unique<RecorderPoolCaptureSource>(*m_recorderPool, *m_audioSettings,
                                                                      m_clock);
    }

    m_audioDeviceMonitor->startDeviceMonitors();
    m_preferredDeviceGuard->checkPreferredDevice(QStringLiteral("app_launch"));
}

void ApplicationRoot::createInsertionServices()
{
    m_accessibility = accessibilityBackends::create();
    m_workspace = workspaceBackends::create();
    // Typed text goes into the same record as the listener reads, so it never counts as a hotkey.
    m_keyboardSynthesizer = keyboardBackends::createSynthesizer(*m_syntheticKeyEvents);
    m_clipboard = clipboardBackends::create();
    // The accessibility switch as the permission model last read it: asking the bus again costs
    // the key-down milliseconds before the capsule's first frame, and the model reads it again
    // at every key-down and whenever a screen watches it.
    PermissionManager *permissions = m_permissionManager.get();
    m_insertionBackend = std::make_unique<SystemTextInsertionBackend>(
        *m_accessibility, *m_workspace, *m_keyboardSynthesizer, *m_clipboard, m_interactionClock,
        [permissions] { return permissions->isAccessibilityGranted(); });
    m_textInsertion = std::make_unique<TextInsertionService>(*m_insertionBackend, m_clock,
                                                             m_interactionClock);
    m_textDelivery = std::make_unique<TextDeliveryService>(*m_textInsertion);

    m_replyNodes = accessibilityBackends::createNodeReader(*m_accessibility, replyAccessibilityReading::kCallTimeout);
    m_replyAccessibility = std::make_unique<SystemReplyAccessibilityBackend>(*m_accessibilityTrust, *m_workspace, *m_replyNodes);
    m_replyReader = std::make_unique<ReplyAccessibilityContextReader>(*m_replyAccessibility, [clock = &m_clock] {
        return std::chrono::duration<double>(clock->monotonicNow().time_since_epoch()).count();
    });
    m_windowCapture = windowCaptureBackends::create();
    m_replyCapture = std::make_unique<ReplyWindowCaptureService>(*m_windowCapture);
}

void ApplicationRoot::createHotkeyServices()
{
    PreferenceStore &shared = m_preferences->shared();
    // The service listens only while the desktop's accessibility switch is on, as the
    // permission model requires, and stops when it goes off.
    AccessibilityTrust &trust = *m_accessibilityTrust;
    m_hotkeyService = std::make_unique<HotkeyService>(shared, *m_keyEventSources, *m_keyboardLayout,
                                                      m_interactionClock, m_clock,
                                                      [&trust] { return trust.isTrusted(); });
    m_interactionSettings = std::make_unique<RecordingHotkeyInteractionSettings>(shared);
    m_keycapFeedback = std::make_unique<HotkeyKeycapFeedback>();
}

void ApplicationRoot::createProviderServices()
{
    const KeychainNamespace names = KeychainNamespace::forBundle(m_bundleIdentifier);
    m_credentials = CredentialStoreLoader::create(this);
    m_signingKeys = std::make_unique<KeychainSigningKeyStore>(*m_credentials);
    m_identity = std::make_unique<ManagedInstallationIdentity>(SecureCredentialStore(names, *m_credentials),
                                                               *m_signingKeys, m_clock);
    m_uploadFormatCache = std::make_unique<ManagedUploadFormatCache>();
    m_aacEncoder = AacEncoder::create();
    m_network = std::make_unique<QNetworkAccessManager>();

    ManagedInstallationIdentity *identity = m_identity.get();
    m_multimodalStore = std::make_unique<MultimodalConfigStore>(MultimodalConfigStore::Dependencies{
        .sharedPreferences = m_preferences->shared(),
        .keys = ApiKeyKeychain(SecureCredentialStore(names, *m_credentials)),
        .migratedSuites = m_preferences->migrationDomains(),
        .loadManagedConfig = [config = m_managedConfig] { return config; },
        .hasInstallationId = [identity]() -> QCoro::Task<bool> { co_return (co_await identity->installationID()).has_value(); }});
    loadMultimodalConfig(*m_multimodalStore);
}

// What the dictation reads besides the road: prompts and glossary, the segmentation's
// scheduler and settings, and the lab switches.
void ApplicationRoot::createPromptServices()
{
    MultimodalConfigStore *configs = m_multimodalStore.get();
    m_promptStore = std::make_unique<PromptStore>(PromptStore::Dependencies{
        .sharedPreferences = m_preferences->shared(),
        .clock = m_clock,
        .providerConfig = [configs] { return configs->effectiveConfig(); }});
    m_accelerationScheduler = std::make_unique<AccelerationScheduler>(m_clock);
    m_accelerationSettings = std::make_unique<AccelerationSettings>(m_preferences->standard());
    m_dictationSettings = std::make_unique<DictationSettings>(m_preferences->standard(), m_preferences->shared());
}

// Made ahead of the context memory, which talks to the language service through it; its
// vocabulary follows the glossary of the prompt store.
void ApplicationRoot::createCloudServices()
{
    MultimodalConfigStore *configs = m_multimodalStore.get();
    m_cloud = std::make_unique<CloudServices>(CloudServices::Dependencies{
        .network = *m_network,
        .clock = m_clock,
        .identity = *m_identity,
        .uploadFormatCache = *m_uploadFormatCache,
        .loadManagedConfig = [config = m_managedConfig] { return config; },
        .m4aEncoder = m_aacEncoder ? EncodedAudio::m4aEncoder(*m_aacEncoder) : M4aEncoder{},
        .dashScope = DashScopeEndpoint::forBundle(*m_bundleInfo),
        // The debug log gets every line of the clients already; nobody else listens.
        .logObserver = {},
        .sharedStore = m_preferences->shared(),
        .prompts = *m_promptStore,
        .effectiveConfig = [configs] { return configs->effectiveConfig(); },
        .logger = DebugLogger::shared()});
    // A saved provider configuration may change the realtime route or its key.
    connect(configs, &MultimodalConfigStore::persisted, &m_cloud->vocabulary(), &FunASRVocabularyStore::syncIfNeeded);
    // The managed service's allowance says whether it takes pieces of a take while the user
    // speaks (the text shown while speaking); read it once the stored route is known, so the first
    // takes after launch have it too, not only those after some managed work has ended.
    ManagedEntitlementStore *entitlements = &m_cloud->entitlements();
    const auto readAllowance = [configs, entitlements] {
        if (configs->effectiveConfig().transcriptionRoute == TranscriptionRoute::defaultBFF && entitlements->isServiceOffered())
            entitlements->refresh();
    };
    if (configs->isLoaded())
        readAllowance();
    else
        connect(configs, &MultimodalConfigStore::loaded, this, readAllowance, Qt::SingleShotConnection);
}

void ApplicationRoot::createContextMemory()
{
    MultimodalConfigStore *configs = m_multimodalStore.get();
    m_contextProfile = std::make_unique<ContextProfileService>(ContextProfileService::Dependencies{
        .store = m_persistence->container(),
        .sharedStore = m_preferences->shared(),
        .clock = m_clock,
        // A text client of its own on the program's cloud side.
        .cloud = m_cloud->textClient(),
        .effectiveConfig = [configs] { return configs->effectiveConfig(); },
        .isSpeechRouteAvailable = [configs] { return configs->isSpeechRouteAvailable(); },
        .isLanguageRouteAvailable = [configs] { return configs->isLanguageRouteAvailable(); }});
}

void ApplicationRoot::createThemes()
{
    const AppPaths paths = AppPaths::fromEnvironment(m_bundleIdentifier);
    m_themes = std::make_unique<ThemesAssembly>(ThemesAssembly::Dependencies{
        .bundle = *m_bundle,
        .clock = m_clock,
        .shared = m_preferences->shared(),
        .standard = m_preferences->standard(),
        .motion = *m_motion,
        .audioFiles = *m_audioFiles,
        .focusRegistry = m_focusRegistry,
        .bundleIdentifier = m_bundleIdentifier,
        .supportDirectory = QDir(paths.applicationSupportDirectory())
                                .filePath(QLatin1String(BundleInfo::kReleaseBundleIdentifier)),
    });
}

void ApplicationRoot::createPanels()
{
    ThemeStore *themes = m_themes->store();
    Workspace *workspace = m_workspace.get();
    m_capsuleState = std::make_unique<OverlayStateProvider>(OverlayStateProvider::ThemeSource{
        .builtInDefault = m_themes->builtInDefaultDefinition(),
        .selected = [themes] { return themes ? themes->selectedTheme().definition : ThemeDefinition{}; }});
    m_capsuleLevels = std::make_unique<AudioLevelProvider>();
    m_capsulePanel = std::make_unique<RecordingOverlayPanel>(RecordingOverlayPanel::Dependencies{
        .clock = m_clock,
        .state = *m_capsuleState,
        .levels = *m_capsuleLevels,
        // The settings screen offers the completed capsule's time in the standard store.
        .preferences = &m_preferences->standard(),
        .themeLibrary = [themes] { return themes ? themes->themes() : QList<ThemeRecord>{}; },
        .inputDeviceSettings = m_audioSettings.get(),
        .screens = &ScreenLayout::current,
        .focusedWindowFrame = [workspace] { return workspace ? workspace->activeWindowFrame() : std::nullopt; },
        .reduceMotion = m_motion->reduceMotion(),
        .compositing = *m_compositing,
        .log = [](const QString &line) { DebugLogger::shared().log(line); }});
    connect(m_motion.get(), &MotionPreferences::reduceMotionChanged, m_capsulePanel.get(),
            &RecordingOverlayPanel::setReduceMotion);
    m_resultPanel = std::make_unique<TextEditorPanel>(TextEditorPanel::Dependencies{
        .clipboard = *m_clipboard,
        .compositing = *m_compositing,
        .clock = m_clock,
        .themes = themes,
        .reduceMotion = m_motion->reduceMotion(),
        .log = [](const QString &line) { DebugLogger::shared().log(line); }});
    connect(m_motion.get(), &MotionPreferences::reduceMotionChanged, m_resultPanel.get(),
            &TextEditorPanel::setReduceMotion);
}

void ApplicationRoot::createDictationRoad()
{
    const auto log = [](const QString &line) { DebugLogger::shared().log(line); };

    MultimodalConfigStore *configs = m_multimodalStore.get();
    PermissionManager *permissions = m_permissionManager.get();
    WhisperModeSettings *whisper = m_whisperSettings.get();
    TextInsertionService *insertion = m_textInsertion.get();
    ContextProfileService *memory = m_contextProfile.get();
    // One voice-activity network for every take's detector, run by the helper installed beside
    // the program.
    auto detectors = std::make_shared<SileroDetectorSource>(
        *m_bundle, QDir(Bundle::programFolder()).filePath(QStringLiteral("talvenor-voice-activity")));
    // A take cut at pauses uploads its pieces encoded as the managed service prefers; the
    // encoder's libraries start loading in the background as its detector is made, so that the
    // first piece finds them loaded.
    const AacEncoder *encoder = m_aacEncoder.get();
    const auto createDetector = [detectors, encoder] {
        if (encoder)
            encoder->prepare();
        return detectors->create();
    };
    m_dictationRoad = std::make_unique<DictationRoad>(DictationRoad::Services{
        .cloud = *m_cloud,
        .standardStore = m_preferences->standard(),
        .sharedStore = m_preferences->shared(),
        .clock = m_clock,
        .prompts = *m_promptStore,
        .history = *m_historyStore,
        .settings = *m_dictationSettings,
        .effectiveConfig = [configs] { return configs->effectiveConfig(); },
        .segmentation = {.scheduler = *m_accelerationScheduler,
                         .logger = DebugLogger::shared(),
                         .createDetector = createDetector,
                         .workerThreadName = m_bundleIdentifier + QStringLiteral(".segmentation")},
        .accelerationSettings = *m_accelerationSettings,
        .interactionClock = m_interactionClock,
        .capture = m_captureSource.get(),
        // The driver is shared with the sink, so a late block of a capture never outlives it.
        .waveformSamples = [driver = m_capsulePanel->spectrumDriver()](std::span<const float> block) {
            driver->ingest(block);
        },
        .inserter = *m_textDelivery,
        .motion = *m_motion,
        .captureTarget = [insertion] { return insertion->captureTarget(); },
        .resultPanel = TextResultWriteBack::Dependencies{.delivery = *m_textDelivery,
                                                         .history = *m_historyStore,
                                                         .generateSnapshot = [memory] { memory->generateSnapshot(); }},
        .replyReader = m_replyReader.get(),
        .replyCapture = m_replyCapture.get(),
        // The permissions as last read answer a key-down at once when they let the take start,
        // and are read again off its path: the capsule does not wait for the sound server's
        // probe and the accessibility bus. A missing one is read again before the answer, so a
        // grant given since counts at once; a permission withdrawn since shows at the next
        // key-down (and a refused microphone already at this take's start).
        .refreshRequiredPermissions =
            [permissions] {
                if (permissions->hasRequiredPermissions()) {
                    // Once the capsule's first frames are on screen: the probe's work for the
                    // sound server and the accessibility bus would compete with them.
                    QTimer::singleShot(kPermissionReadingDelay, permissions, [permissions] {
                        permissions->refreshInBackground(QStringLiteral("refresh"));
                    });
                    return true;
                }
                permissions->refresh(QStringLiteral("refresh"));
                return permissions->hasRequiredPermissions();
            },
        .refreshMicrophoneGranted =
            [permissions] {
                permissions->refresh(QStringLiteral("refresh"));
                return permissions->isMicrophoneGranted();
            },
        .isWhisperModeEnabled = [whisper] { return whisper->isEnabled(); },
        .buildEnhancementPrompt = [memory](const EnhancementPromptInputs &inputs) {
            return memory->buildEnhancementPrompt(inputs);
        },
        .recordUtterance = [memory](const QString &text) { memory->recordUtterance(text); },
        .localized = [language = m_languageManager.get()](const QString &key) { return language->localizedString(key); },
        .log = log});
    m_unsavedTakesGuard =
        std::make_unique<UnsavedTakesQuitGuard>(*m_historyStore, m_dictationRoad->recordingCoordinator());
    // A take the history could not store is held for later; the capsule says where, once. Queued:
    // the save is part of the take's outcome, whose completed capsule would cover the sentence.
    connect(m_historyStore.get(), &HistoryStore::recordingSaveFailed, &m_dictationRoad->capsulePresenter(),
            &CapsulePresenter::presentTakeKeptForLater, Qt::QueuedConnection);
    connect(m_historyStore.get(), &HistoryStore::recordingAudioNotKept, &m_dictationRoad->capsulePresenter(),
            &CapsulePresenter::presentAudioNotKept, Qt::QueuedConnection);
    // From now on text insertion's lines go to the debug log, which also passes them on.
    m_textInsertion->onDiagnostic = log;
    // What a finished take freed stays inside the heap, the voice-activity helper runs on, the
    // audio encoder's libraries stay loaded, and the store keeps the pages the take's history
    // row and the history list read; all go back to the system once the dictation has been idle
    // for a moment. The next take starts and loads them again.
    if (Dictation *dictation = m_dictationRoad->dictation()) {
        m_idleMemoryRelease = std::make_unique<IdleMemoryRelease>(IdleMemoryRelease::Dependencies{
            .dictation = *dictation,
            .clock = m_clock,
            .memory = MemoryRelease::system(),
            .releaseUnused =
                [detectors, encoder, store = &m_persistence->container()] {
                    detectors->releaseUnused();
                    if (encoder)
                        encoder->releaseUnused();
                    store->releaseCachedPages();
                },
            .log = log});
    }
}

void ApplicationRoot::createHistoryReRecognition()
{
    MultimodalConfigStore *configStore = m_multimodalStore.get();
    PromptStore *prompts = m_promptStore.get();
    ManagedEntitlementStore *entitlements = &m_cloud->entitlements();
    m_historyReRecognition = std::make_unique<HistoryReRecognition>(HistoryReRecognition::Dependencies{
        .store = *m_historyStore,
        .service = m_cloud->service(),
        .readSettings =
            [configStore, prompts, entitlements] {
                const std::optional<ManagedEntitlement> &entitlement = entitlements->entitlement();
                return ReRecognitionSettings{
                    .effectiveConfig = configStore->effectiveConfig(),
                    .enhancementEnabled = prompts->config().aiEnhancementEnabled,
                    .baseInstruction = prompts->activeBaseInstruction(),
                    .glossaryTerms = prompts->glossaryTermStrings(),
                    .promptedAudioAllowed =
                        entitlement ? entitlement->supportsPromptedAudioEnhancement : std::optional<bool>()};
            },
        .standard = m_preferences->standard(),
        .shared = m_preferences->shared(),
        .buildPrompt = [context = m_contextProfile.get()](
                           const RerecognitionPromptInputs &inputs) { return context->buildRerecognitionPrompt(inputs); },
        .clock = m_clock});
    m_historyRetryRecognizer =
        std::make_unique<ConfiguredHistoryRetryRecognizer>(*m_multimodalStore, *m_historyReRecognition);
}

void ApplicationRoot::connectPanels()
{
    RecordingOverlayPanel *capsule = m_capsulePanel.get();
    CapsulePresenter *capsuleLooks = &m_dictationRoad->capsulePresenter();
    connect(capsuleLooks, &CapsulePresenter::lookChanged, capsule, &RecordingOverlayPanel::apply);
    connect(capsule, &RecordingOverlayPanel::cancelTapped, capsuleLooks, &CapsulePresenter::cancel);
    connect(capsule, &RecordingOverlayPanel::completedTapped, capsuleLooks, &CapsulePresenter::openCompleted);
    connect(capsule, &RecordingOverlayPanel::retryTapped, capsuleLooks, &CapsulePresenter::retry);
    connect(capsule, &RecordingOverlayPanel::pendingResultsTapped, capsuleLooks, &CapsulePresenter::openPending);
    connect(capsule, &RecordingOverlayPanel::transientLookEnded, capsuleLooks, &CapsulePresenter::endTransientLook);
    // The waveform's levels are data, not a look: they go from the capture to the capsule.
    if (DictationController *controller = m_dictationRoad->controller())
        connect(controller, &DictationController::levelChanged, capsule, &RecordingOverlayPanel::setWaveformLevel);

    TextEditorPanel *panel = m_resultPanel.get();
    ResultPresenter *panelLooks = &m_dictationRoad->resultPresenter();
    connect(panelLooks, &ResultPresenter::lookChanged, panel, &TextEditorPanel::apply);
    connect(panel, &TextEditorPanel::closeTapped, panelLooks, &ResultPresenter::close);
    connect(panel, &TextEditorPanel::copyTapped, panelLooks, &ResultPresenter::copy);
    connect(panel, &TextEditorPanel::applyTapped, panelLooks, &ResultPresenter::apply);
    connect(panel, &TextEditorPanel::retryTapped, panelLooks, &ResultPresenter::retry);
    connect(panel, &TextEditorPanel::textEdited, panelLooks, &ResultPresenter::editText);
}

// The main window with its settings pages, and the key checks of its External API page.
void ApplicationRoot::createScreens()
{
    m_mainWindowRequests = std::make_unique<MainWindowRequests>();
    createKeyVerifier();
    createSettingsPages();
    m_mainWindow.reset(makeMainWindow());
}

void ApplicationRoot::createKeyVerifier()
{
    const Bundle bundle = *m_bundle;
    m_keyVerifier = std::make_unique<ProviderKeyVerifier>(m_cloud->service(), [bundle]() -> std::optional<QByteArray> {
        QFile clip(bundle.path(QString::fromLatin1(verificationClip::kResourceName),
                               QString::fromLatin1(verificationClip::kResourceType)));
        if (!clip.open(QIODevice::ReadOnly))
            return std::nullopt;
        return clip.readAll();
    });
}

void ApplicationRoot::createSettingsPages()
{
    HotkeyService *hotkeys = m_hotkeyService.get();
    AudioInputDeviceRoutingService *routing = m_audioRouting.get();
    KeyboardLayout *layout = m_keyboardLayout.get();
    m_settingsPages = std::make_unique<SettingsPages>(SettingsPages{
        .input = {.permissions = *m_inputPermissions,
                  .whisperMode = *m_whisperSettings,
                  .interaction = *m_interactionSettings,
                  .currentHotkey = [hotkeys] { return hotkeys->currentConfig(); },
                  .updateHotkey = [hotkeys](const HotkeyConfig &config) { hotkeys->updateHotkey(config); },
                  .keycapFeedback = *m_keycapFeedback,
                  .keyboardLayout = *m_keyboardLayout,
                  .keyInterceptor = *m_keyInterceptor,
                  .focusRegistry = m_focusRegistry,
                  .deviceSettings = *m_audioSettings,
                  .devices = *m_audioDeviceManager,
                  .choosePreferredDevice = [routing](const AudioInputDevice &device) { routing->applyPreferredDevice(device); },
                  .standard = m_preferences->standard(),
                  .language = *m_languageManager,
                  .fnKeyReachesDesktop = [layout] { return layout->hasFnKey(); },
                  .reduceMotion = m_motion->reduceMotion()},
        .general = {.language = *m_languageManager,
                    .launchSettings = *m_launchSettingsModel,
                    .standard = m_preferences->standard(),
                    .shared = m_preferences->shared(),
                    .history = *m_historyStore,
                    .showOnboarding = [delegate = m_delegate.get()] { delegate->openOnboarding(); }},
        .lab = {.settings = *m_dictationSettings,
                .multimodalStore = *m_multimodalStore,
                .language = *m_languageManager,
                .standard = m_preferences->standard(),
                .shared = m_preferences->shared()},
        .translation = {.settings = *m_dictationSettings,
                        .multimodalStore = *m_multimodalStore,
                        .language = *m_languageManager,
                        .standard = m_preferences->standard(),
                        .shared = m_preferences->shared()}});
}

MainWindowView *ApplicationRoot::makeMainWindow()
{
    LaunchSettingsService *launch = m_launchSettings.get();
    AppDelegate *delegate = m_delegate.get();
    SettingsPages *pages = m_settingsPages.get();
    HistoryStore *history = m_historyStore.get();
    HistoryRetryRecognizer *recognizer = m_historyRetryRecognizer.get();
    RecordingHotkeyInteractionSettings *interaction = m_interactionSettings.get();
    Workspace *workspace = m_workspace.get();
    return new MainWindowView(MainWindowView::Dependencies{
        .standard = m_preferences->standard(),
        .requests = *m_mainWindowRequests,
        .multimodalStore = *m_multimodalStore,
        .keyVerifier = m_keyVerifier.get(),
        .isOnboardingCompleted = [delegate] { return !delegate->isOnboardingPending(); },
        .showOnboarding = [delegate] { delegate->openOnboarding(); },
        .applyStartHidden = [launch] { launch->applyStartHidden(); },
        .appVersion = m_bundleInfo->version,
        // The bundle information carries no build number on this platform.
        .appBuild = {},
        .historyStore = m_historyStore.get(),
        .clock = m_clock,
        .makeSettingsPage = [pages](SidebarTab tab) { return pages->make(tab); },
        .makeTranslationSection = [pages] { return pages->makeTranslationSection(); },
        .promptStore = m_promptStore.get(),
        .vocabulary = &m_cloud->vocabulary(),
        .entitlementStore = &m_cloud->entitlements(),
        // The desktop's own file panels and message boxes.
        .glossaryDialogs = nullptr,
        .resources = m_bundle ? &*m_bundle : nullptr,
        .reduceMotion = m_motion->reduceMotion(),
        .makeHistoryScreen = [history, recognizer, interaction, workspace]() -> QWidget * {
            return new HistoryScreen(HistoryScreen::Dependencies{
                .store = *history,
                .recognizer = *recognizer,
                .hotkeySettings = interaction,
                .applications = {.runningWindowClasses =
                                     [workspace] { return workspace ? workspace->runningWindowClasses() : QStringList(); },
                                 .localeName = QLocale().name()},
                // The desktop's message box asks.
                .confirm = {}});
        }});
}

void ApplicationRoot::createOnboarding()
{
    m_onboarding = std::make_unique<OnboardingAssembly>(OnboardingAssembly::Dependencies{
        .clock = m_clock,
        .shared = m_preferences->shared(),
        .bundle = *m_bundle,
        .language = *m_languageManager,
        .motion = *m_motion,
        .permissions = *m_permissionManager,
        .inputPermissions = *m_inputPermissions,
        .launchSettingsModel = *m_launchSettingsModel,
        .launchSettings = *m_launchSettings,
        .activation = *m_activationPolicy,
        .mainWindowRequests = *m_mainWindowRequests,
        .settingsLinks = *m_settingsLinks,
        .hotkeys = *m_hotkeyService,
        .interaction = *m_interactionSettings,
        .keycaps = *m_keycapFeedback,
        .keyboardLayout = *m_keyboardLayout,
        .keyInterceptor = *m_keyInterceptor,
        .focusRegistry = m_focusRegistry,
        .audioFiles = *m_audioFiles,
        .recorderPool = m_recorderPool.get(),
        .audioSettings = *m_audioSettings,
        .audioRouting = *m_audioRouting,
        .audioDevices = *m_audioDeviceManager,
        .deviceMonitor = *m_audioDeviceMonitor,
        .whisperMode = *m_whisperSettings,
        .prompts = *m_promptStore,
        .configs = *m_multimodalStore,
        .dictationSettings = *m_dictationSettings,
        .cloud = *m_cloud,
        .history = *m_historyStore,
        .themes = m_themes->store(),
        .builtInDefaultTheme = m_themes->builtInDefaultDefinition()});
    OnboardingWindowController *window = &m_onboarding->window();
    // Only an open onboarding window holds the missing-microphone dialog back: its microphone
    // page has its own choice of microphone.
    m_preferredDeviceGuard->setMayPresentDialog([window] { return !window->isWindowVisible(); });
    m_delegate->setOpenOnboardingAction([window] { window->show(); });
}

void ApplicationRoot::createViewModel()
{
    PreferenceStore &shared = m_preferences->shared();
    m_statusItem = std::make_unique<TrayStatusItem>();

    MultimodalConfigStore *configs = m_multimodalStore.get();
    WhisperModeSettings *whisper = m_whisperSettings.get();
    AppDelegate *delegate = m_delegate.get();
    ActivationPolicy *activation = m_activationPolicy.get();

    OnboardingHooks onboardingHooks = m_onboarding->viewModelHooks();
    onboardingHooks.beginMainWindowVisit = [delegate] { delegate->beginMainWindowVisit(); };
    m_hotkeyRouter = std::make_unique<HotkeyRouter>(HotkeyRouter::Dependencies{
        .hotkeyService = *m_hotkeyService,
        .permissionManager = *m_permissionManager,
        .interactionSettings = *m_interactionSettings,
        .keycapFeedback = *m_keycapFeedback,
        .onboarding = onboardingHooks,
        .gate = OnboardingGate(shared, onboardingHooks.showWindow),
        .recordingCoordinator = m_dictationRoad->recordingCoordinator(),
        .capsule = m_dictationRoad->capsulePresenter(),
        .results = m_dictationRoad->resultPresenter(),
        // Asked of the configuration the takes will use, so a press that cannot be transcribed
        // says why instead of recording in vain.
        .isSpeechRouteAvailable = [configs] { return configs->isSpeechRouteAvailable(); },
        .isTranscriptionRouteDisabled =
            [configs] { return configs->config().transcriptionRoute == TranscriptionRoute::disabled; },
        .clock = m_clock,
        .debugLog = [](const QString &line) { DebugLogger::shared().log(line); },
        .isSpeechConfigurationLoaded = [configs] { return configs->isLoaded(); },
        .whenSpeechConfigurationLoaded =
            [configs](QObject *context, std::function<void()> loaded) {
                if (configs->isLoaded())
                    loaded();
                else
                    QObject::connect(configs, &MultimodalConfigStore::loaded, context, std::move(loaded),
                                     Qt::SingleShotConnection);
            },
    });
    m_themes->openDoors({
        .gate = OnboardingGate(shared, onboardingHooks.showWindow),
        .takePendingThemePackageUrls = [delegate] { return delegate->takePendingThemePackageUrls(); },
    });
    AppViewModel::Dependencies dependencies{
        .shared = shared,
        .standard = m_preferences->standard(),
        .permissionManager = *m_permissionManager,
        .hotkeyService = *m_hotkeyService,
        .hotkeyRouter = *m_hotkeyRouter,
        .statusItem = *m_statusItem,
        .themeGallery = m_themes->gallery(),
        .recordingCoordinator = m_dictationRoad->recordingCoordinator(),
        .capsule = m_dictationRoad->capsulePresenter(),
        .isWhisperModeEnabled = [whisper] { return whisper->isEnabled(); },
        .setWhisperModeEnabled = [whisper](bool enabled) { whisper->setEnabled(enabled); },
        .makeMainWindow =
            [this] {
                MainWindowView *window = makeMainWindow();
                window->setAttribute(Qt::WA_DeleteOnClose, false);
                return window;
            },
        .setRegularActivationPolicy = [activation] { activation->setPolicy(ActivationPolicy::Policy::Regular); },
        .quit = [delegate] { delegate->requestQuit(); },
        .clock = m_clock,
        .onboarding = onboardingHooks,
        .makeHistoryPopoverPanel =
            [this] {
                return std::make_unique<HistoryPopoverPanel>(*m_compositing, m_focusRegistry, m_keyEventSources.get());
            },
        .postTabRequest = [requests = m_mainWindowRequests.get()](const QString &name) { requests->open(name); },
        .postServiceSetupRequest = [requests = m_mainWindowRequests.get()](ModelRole role) {
            requests->openExternalAPI(role);
        },
        .makeFloatingWidgetPanel =
            [this] { return std::make_unique<FloatingWidgetPanel>(*m_compositing, m_focusRegistry); },
        .makeWarmUpHintPanel =
            [this] { return std::make_unique<WarmUpHintPanel>(m_clock, *m_compositing, m_focusRegistry); },
        .recordings = [history = m_historyStore.get()] { return history->recordings(); },
        // Without a sound server there is no pool, nothing to prepare and so no ready hint.
        .warmUp =
            [pool = m_recorderPool.get()](std::function<void()> completion) {
                if (pool)
                    pool->warmUp(std::nullopt, AudioInputRouteMode::configured, std::move(completion));
            },
        .isSpeechRouteAvailable = [configs = m_multimodalStore.get()] { return configs->isSpeechRouteAvailable(); },
    };
    m_viewModel = std::make_unique<AppViewModel>(std::move(dependencies));
    // Onboarding hands over to the main window when it ends, and opens it over itself to set up
    // the speech service or language model a practice page is missing.
    connect(m_onboarding.get(), &OnboardingAssembly::mainWindowRequested, m_viewModel.get(), &AppViewModel::showMainWindow);
    // Theme packages opened while onboarding ran waited for its end: the gallery comes forward
    // on them over the main window.
    connect(m_onboarding.get(), &OnboardingAssembly::mainWindowRequested, m_themes.get(),
            &ThemesAssembly::installPendingPackagesSoon);
    connect(m_onboarding.get(), &OnboardingAssembly::serviceSetupRequested, m_viewModel.get(),
            &AppViewModel::openServiceSetup);
    m_delegate->setQuitGuard([this] {
        if (!m_themes->confirmQuit())
            return false;
        switch (m_unsavedTakesGuard->ask()) {
        case UnsavedTakesQuitGuard::Answer::stay:
            return false;
        case UnsavedTakesQuitGuard::Answer::quit:
            // The user has just chosen to quit over the takes: asking again would be one question too many.
            m_quitConfirmation->bypass();
            return true;
        case UnsavedTakesQuitGuard::Answer::nothingToLose:
            return true;
        }
        return true;
    });
    connect(m_delegate.get(), &AppDelegate::willTerminate, m_themes.get(), &ThemesAssembly::prepareForQuit);
    connect(qApp, &QGuiApplication::commitDataRequest, m_themes.get(), &ThemesAssembly::handleSessionEnding);
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [guard = m_unsavedTakesGuard.get()](QSessionManager &manager) { guard->handleSessionEnding(manager); });
    connect(m_delegate.get(), &AppDelegate::openThemePackagesRequested, m_themes.get(),
            &ThemesAssembly::installPendingPackagesSoon);
}

void ApplicationRoot::terminateFromSystem()
{
    // Nobody can be asked: the take being spoken and what only memory holds are written where the
    // next start finds them.
    if (m_unsavedTakesGuard)
        m_unsavedTakesGuard->handleUnaskedEnd();
    if (m_delegate)
        m_delegate->terminateWithoutConfirmation();
    else
        QCoreApplication::quit();
}

} // namespace talvenor
