#include "ApplicationRoot.h"

#include "app/AppDelegate.h"
#include "app/AppLogging.h"
#include "app/AppPreferences.h"
#include "app/AppViewModel.h"
#include "app/LaunchBootstrapHooks.h"
#include "app/LaunchSettingsService.h"
#include "app/MessageBoxQuitConfirmationDialog.h"
#include "app/PermissionManager.h"
#include "app/PermissionRelaunch.h"
#include "app/PermissionRelauncher.h"
#include "app/PreferenceBootstrap.h"
#include "app/SettingsScreenModels.h"
#include "app/QuitConfirmation.h"
#include "app/SingleInstanceCheck.h"
#include "app/ThemeGalleryChangeListener.h"
#include "app/ThemePackageLibrary.h"
#include "app/TrayStatusItem.h"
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
#include "dictation/CapsulePresenter.h"
#include "dictation/Dictation.h"
#include "dictation/DictationController.h"
#include "dictation/DictationQueue.h"
#include "dictation/DictationRoad.h"
#include "dictation/ResultPresenter.h"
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
#include "onboarding/pages/OnboardingCompletionStep.h"
#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/practice/OnboardingPracticeCapsulePresentation.h"
#include "onboarding/practice/OnboardingPracticeService.h"
#include "onboarding/practice/OnboardingPracticeRealtimeSessions.h"
#include "onboarding/practice/OnboardingPracticeTakeProcessor.h"
#include "onboarding/pages/OnboardingCleanupStep.h"
#include "onboarding/pages/OnboardingGlossaryStep.h"
#include "onboarding/pages/OnboardingPracticePreview.h"
#include "onboarding/pages/OnboardingTranslationStep.h"
#include "audio/OnboardingInputRouteMonitor.h"
#include "prompts/OnboardingPracticeRequest.h"
#include "onboarding/practice/RecorderPoolPracticeCaptureSource.h"
#include "onboarding/setup/ClipHotkeyDemoAudio.h"
#include "onboarding/setup/MicrophoneCheck.h"
#include "onboarding/setup/OnboardingHotkeyDemoController.h"
#include "onboarding/setup/OnboardingHotkeyStep.h"
#include "onboarding/setup/OnboardingMicrophoneStep.h"
#include "onboarding/setup/OnboardingPermissionsStep.h"
#include "onboarding/window/OnboardingAttentionButton.h"
#include "onboarding/window/OnboardingShell.h"
#include "screens/main/SymbolImage.h"
#include "onboarding/window/OnboardingWindowController.h"
#include "platform/AudioFileReader.h"
#include "theme_editor/ThemeDialogs.h"
#include "theme_editor/ThemeEditorPreviewController.h"
#include "theme_editor/ThemeGalleryPanel.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorWindow.h"
#include "theme_editor/gallery/ThemeGalleryView.h"
#include "overlay/RecordingOverlayPanel.h"
#include "overlay/WaveformSpectrumDriver.h"
#include "platform/WindowActivation.h"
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
#include "platform/Clock.h"
#include "platform/FreeHeapRelease.h"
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
#include "postprocess/VoiceCommandSettings.h"
#include "transports/RealtimeRecognition.h"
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
#include "dictation/HistoryReRecognition.h"
#include "providers/ManagedEntitlementStore.h"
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
#include "theme/ThemeError.h"
#include "theme/ThemeFileSystem.h"
#include "theme/ThemeStore.h"
#include "transports/EncodedAudio.h"
#include "transports/FunASRVocabularyStore.h"
#include "transports/MultimodalService.h"

#include <QSessionManager>
#include <QApplication>
#include <QDateTime>
#include <QPointer>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTimer>

namespace talvenor {

namespace {

// How long after a key-down the permissions are read again.
constexpr std::chrono::milliseconds kPermissionReadingDelay{300};

constexpr auto kActivateRequest = "activate";
constexpr std::chrono::milliseconds kLockRetryInterval{200};
constexpr std::chrono::milliseconds kHandOverTimeout{15000};
// Long enough to read the sentence that a take was kept for later.
constexpr double kSaveFailedHintSeconds = 5.0;

// The managed backend's client settings, taken from the bundle information read at start-up.
std::function<std::optional<BFFClientConfig>()> managedConfigLoader(const BundleInfo &info)
{
    return [config = BFFClientConfig::load(info)] { return config; };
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
    m_themeEditor.reset();
    m_statusItem.reset();
    m_mainWindow.reset();
    m_keyVerifier.reset();
    m_dictationRoad.reset();
    // The onboarding pages run the practice engine, which captures from the recorder pool.
    m_onboardingWindow.reset();
    m_microphoneCheck.reset();
    m_practice.reset();
    // The engine cancels its take's processing and stops its route monitor as it goes.
    m_practiceProcessor.reset();
    m_practiceRouteMonitor.reset();
    m_practiceCapsule.reset();
    m_practiceCapture.reset();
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
    m_mainWindow.reset();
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
    m_ownLock->tryAcquire();

    const QStringList arguments = m_arguments;
    const QString ownExecutable = currentExecutablePath();
    SingleInstanceCheck check(
        [this](const QString &identifier) {
            return identifier == m_bundleIdentifier ? m_ownLock->otherHolder() : m_otherBuildLock->otherHolder();
        },
        [arguments, ownExecutable](qint64 pid) {
            return permissionRelaunch::isPermissionRelaunchParent(arguments, pid, processExecutablePath(pid), ownExecutable);
        });

    const std::optional<SingleInstanceCheck::RunningInstance> other = check.findOtherInstance();
    if (!other)
        return InstanceClaim::claimed;

    // The launch line is written before the check, as every launch writes one.
    const std::unique_ptr<AccessibilityTrust> trust = AccessibilityTrust::createAtspi();
    appendDebugLogLine(QStringLiteral("applicationDidFinishLaunching, AXIsProcessTrusted=")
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
    if (!urls.isEmpty())
        m_delegate->openUrls(urls);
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

    // Preferences first: nothing below may read one before the bootstrap has run.
    m_preferences = std::make_unique<AppPreferences>(paths.preferencesDirectory(), m_bundleIdentifier);
    PreferenceBootstrap(m_preferences->shared(), m_preferences->standard(), m_preferences->migrationDomains(),
                        LegacyDataMigration::Folders{paths.applicationSupportDirectory(), QDir::homePath()},
                        appLanguage::systemPreferredLanguages,
                        launchBootstrapHooks(BFFClientConfig::load(*m_bundleInfo).has_value()))
        .run();
    m_languageManager = std::make_unique<LanguageManager>(m_preferences->shared(), *m_bundle);
    LanguageManager::setShared(m_languageManager.get());

    m_accessibilityTrust = AccessibilityTrust::createAtspi();
    m_microphoneAccess = MicrophoneAccess::createPulse();
    m_settingsLinks = SystemSettingsLinks::createDesktop();
    // Read once, here: the views and the dictation's typing share the answer.
    m_motion = MotionPreferences::create();
    m_loginItem = LoginItem::createXdgAutostart(m_bundleIdentifier, currentExecutablePath());
    m_activationPolicy = std::make_unique<ActivationPolicy>();
    m_launchSettings = std::make_unique<LaunchSettingsService>(*m_loginItem, m_preferences->shared(), *m_activationPolicy);
    m_permissionManager = std::make_unique<PermissionManager>(PermissionManager::Dependencies{
        *m_microphoneAccess, *m_accessibilityTrust, *m_settingsLinks, m_clock,
        // Linux has no Fn-key action setting: unset, so it never blocks the hotkey.
        [] { return std::optional<int>(); }, m_bundleIdentifier, currentExecutablePath()});
    connect(m_permissionManager.get(), &PermissionManager::settingsUnavailable, this, [](const QString &message) {
        QMessageBox::information(nullptr, QStringLiteral("Talvenor"), message);
    });
    m_relauncher = std::make_unique<PermissionRelauncher>(currentExecutablePath(), currentProcessId());
    connect(m_relauncher.get(), &PermissionRelauncher::permissionRestartFailed, this, [] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Talvenor"),
                        localizedString(QStringLiteral("permissions.restart_failed")));
        box.setInformativeText(localizedString(QStringLiteral("permissions.restart_manual")));
        box.exec();
    });

    m_quitDialog = std::make_unique<MessageBoxQuitConfirmationDialog>();
    m_quitConfirmation = std::make_unique<QuitConfirmation>(m_preferences->shared(), *m_quitDialog);

    PreferenceStore &shared = m_preferences->shared();
    m_delegate = std::make_unique<AppDelegate>(AppDelegate::Dependencies{
        *m_quitConfirmation,
        *m_launchSettings,
        [&shared] { return OnboardingCoordinator::isOnboardingCompleted(shared); },
        &MainWindowView::applyLayoutRule,
        [] { return QApplication::topLevelWidgets(); },
        [](const QString &line) { appendDebugLogLine(line); },
        [] { QCoreApplication::quit(); }});
    connect(m_relauncher.get(), &PermissionRelauncher::permissionRestartReady, m_delegate.get(),
            &AppDelegate::terminateForPermissionRestart);

    createProviderServices();
    m_mainWindowRequests = std::make_unique<MainWindowRequests>();
    createHotkeyServices();
    createInsertionServices();
    createDictationServices();
    createAudioServices();
    createHistoryServices(paths);
    createContextMemory();
    createThemeStore();
    createPanels();
    createDictationRoad();
    connectPanels();
    createKeyVerifier();
    createSettingsPages();
    createHistoryReRecognition();
    m_mainWindow.reset(makeMainWindow());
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

void ApplicationRoot::createHotkeyServices()
{
    PreferenceStore &shared = m_preferences->shared();
    // One record of the program's own key events, shared by the listener and the synthesiser.
    m_syntheticKeyEvents = std::make_unique<SyntheticKeyEventRecord>(m_clock);
    m_keyEventSources = keyboardBackends::createEventSources(*m_syntheticKeyEvents);
    m_keyboardLayout = keyboardBackends::createLayout();
    // The session's keyboard is readable once the program runs on it; the permission model
    // decides when listening starts.
    m_hotkeyService = std::make_unique<HotkeyService>(shared, *m_keyEventSources, *m_keyboardLayout,
                                                      TextInputInteractionClock::shared(), m_clock,
                                                      [] { return true; });
    m_interactionSettings = std::make_unique<RecordingHotkeyInteractionSettings>(shared);
    m_keycapFeedback = std::make_unique<HotkeyKeycapFeedback>();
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
        *m_accessibility, *m_workspace, *m_keyboardSynthesizer, *m_clipboard, TextInputInteractionClock::shared(),
        [permissions] { return permissions->isAccessibilityGranted(); });
    m_textInsertion = std::make_unique<TextInsertionService>(*m_insertionBackend, m_clock,
                                                             TextInputInteractionClock::shared());
    m_textDelivery = std::make_unique<TextDeliveryService>(*m_textInsertion);

    m_replyNodes = accessibilityBackends::createNodeReader(*m_accessibility, replyAccessibilityReading::kCallTimeout);
    m_replyAccessibility = std::make_unique<SystemReplyAccessibilityBackend>(*m_accessibilityTrust, *m_workspace, *m_replyNodes);
    m_replyReader = std::make_unique<ReplyAccessibilityContextReader>(*m_replyAccessibility, [clock = &m_clock] {
        return std::chrono::duration<double>(clock->monotonicNow().time_since_epoch()).count();
    });
    m_windowCapture = windowCaptureBackends::create();
    m_replyCapture = std::make_unique<ReplyWindowCaptureService>(*m_windowCapture);
}

void ApplicationRoot::createDictationServices()
{
    PreferenceStore &shared = m_preferences->shared();
    MultimodalConfigStore *configs = m_multimodalStore.get();
    const auto effectiveConfig = [configs] { return configs->effectiveConfig(); };
    m_promptStore = std::make_unique<PromptStore>(PromptStore::Dependencies{shared, m_clock, effectiveConfig});
    m_accelerationScheduler = std::make_unique<AccelerationScheduler>(m_clock);
    m_accelerationSettings = std::make_unique<AccelerationSettings>(m_preferences->standard());
    m_dictationSettings = std::make_unique<DictationSettings>(m_preferences->standard(), m_preferences->shared());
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
        [] { return std::make_unique<MissingPreferredDeviceDialogWindow>(); },
        // Only an open onboarding window holds the dialog back: its microphone page has its
        // own choice of microphone. The window is made later; until then nothing holds it back.
        [this] { return !m_onboardingWindow || !m_onboardingWindow->isWindowVisible(); });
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

void ApplicationRoot::createHistoryServices(const AppPaths &paths)
{
    m_persistence = std::make_unique<PersistenceController>(PersistenceController::applicationFolder(paths));
    m_clipPlayers = AudioClipPlayerFactory::createQtMultimedia();
    m_dashboardStats = std::make_unique<DashboardStatsStore>(m_preferences->shared(), m_clock);
    m_historyPlayback = std::make_unique<HistoryPlayback>(*m_clipPlayers, m_clock,
                                                          [](const QString &key) { return localizedString(key); });
    m_historyStore = std::make_unique<HistoryStore>(HistoryStore::Dependencies{
        *m_persistence, m_preferences->standard(), *m_dashboardStats, *m_historyPlayback, m_clock});
}

void ApplicationRoot::createContextMemory()
{
    MultimodalConfigStore *configs = m_multimodalStore.get();
    m_contextProfile = std::make_unique<ContextProfileService>(ContextProfileService::Dependencies{
        .store = m_persistence->container(),
        .sharedStore = m_preferences->shared(),
        .clock = m_clock,
        // A client of its own over the same network, identity and managed configuration as the road's.
        .cloud = {.network = *m_network,
                  .clock = m_clock,
                  .identity = *m_identity,
                  .uploadFormatCache = *m_uploadFormatCache,
                  .loadManagedConfig = managedConfigLoader(*m_bundleInfo),
                  // The allowance lives in the road, made right after this.
                  .refreshManagedEntitlement =
                      [this] {
                          if (m_dictationRoad)
                              m_dictationRoad->entitlements().refresh();
                      },
                  // Text requests only: no audio is encoded and no realtime session opened.
                  .m4aEncoder = {},
                  .realtime = {},
                  .dashScope = DashScopeEndpoint::standard(),
                  // The debug log gets every line of the client already; nobody else listens.
                  .logObserver = {}},
        .effectiveConfig = [configs] { return configs->effectiveConfig(); },
        .isSpeechRouteAvailable = [configs] { return configs->isSpeechRouteAvailable(); },
        .isLanguageRouteAvailable = [configs] { return configs->isLanguageRouteAvailable(); }});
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
    const auto loadManagedConfig = managedConfigLoader(*m_bundleInfo);

    ManagedInstallationIdentity *identity = m_identity.get();
    m_multimodalStore = std::make_unique<MultimodalConfigStore>(MultimodalConfigStore::Dependencies{
        m_preferences->shared(),
        ApiKeyKeychain(SecureCredentialStore(names, *m_credentials)),
        m_preferences->migrationDomains(),
        loadManagedConfig,
        [identity]() -> QCoro::Task<bool> { co_return (co_await identity->installationID()).has_value(); }});
    loadMultimodalConfig(*m_multimodalStore);
}

void ApplicationRoot::createDictationRoad()
{
    const auto log = [](const QString &line) { DebugLogger::shared().log(line); };

    DictationRoad::Cloud cloud{
        .network = *m_network,
        .identity = *m_identity,
        .uploadFormatCache = *m_uploadFormatCache,
        .loadManagedConfig = managedConfigLoader(*m_bundleInfo),
        .m4aEncoder = m_aacEncoder ? EncodedAudio::m4aEncoder(*m_aacEncoder) : M4aEncoder{},
        .dashScope = DashScopeEndpoint::standard(),
        // The debug log gets every line of the client already; nobody else listens.
        .logObserver = {}};
    MultimodalConfigStore *configs = m_multimodalStore.get();
    PermissionManager *permissions = m_permissionManager.get();
    WhisperModeSettings *whisper = m_whisperSettings.get();
    TextInsertionService *insertion = m_textInsertion.get();
    ContextProfileService *memory = m_contextProfile.get();
    // One voice-activity network for every take's detector.
    auto detectors = std::make_shared<SileroDetectorSource>(*m_bundle);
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
        .cloud = std::move(cloud),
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
        .interactionClock = TextInputInteractionClock::shared(),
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
        .log = log});
    // A saved provider configuration may change the realtime route or its key.
    connect(m_multimodalStore.get(), &MultimodalConfigStore::persisted, &m_dictationRoad->vocabulary(),
            &FunASRVocabularyStore::syncIfNeeded);
    // The managed service's allowance says whether it takes pieces of a take while the user
    // speaks (the text shown while speaking); read it once the stored route is known, so the first
    // takes after launch have it too, not only those after some managed work has ended.
    ManagedEntitlementStore *entitlements = &m_dictationRoad->entitlements();
    const auto readAllowance = [configs, entitlements] {
        if (configs->effectiveConfig().transcriptionRoute == TranscriptionRoute::defaultBFF && entitlements->isServiceOffered())
            entitlements->refresh();
    };
    if (configs->isLoaded())
        readAllowance();
    else
        connect(configs, &MultimodalConfigStore::loaded, this, readAllowance, Qt::SingleShotConnection);
    // A take the history could not store is kept for later; the capsule says so once.
    connect(m_historyStore.get(), &HistoryStore::recordingSaveFailed, m_historyStore.get(),
            [capsule = &m_dictationRoad->capsulePresenter()] {
                capsule->showHint(localizedString(QStringLiteral("history.take_kept_for_later")), kSaveFailedHintSeconds, false);
            });
    // From now on text insertion's lines go to the debug log, which also passes them on.
    m_textInsertion->onDiagnostic = log;
    // What a finished take freed stays inside the heap, and the voice-activity runtime and the
    // audio encoder's libraries stay loaded; all go back to the system once the queue has drained
    // and the take's after-work (history row, audio file, context memory) has settled, unless
    // another take is under way by then. The next take loads them again on threads of their own.
    if (Dictation *dictation = m_dictationRoad->dictation()) {
        auto *release = new QTimer(this);
        release->setSingleShot(true);
        release->setInterval(std::chrono::seconds(2));
        connect(release, &QTimer::timeout, this, [dictation, detectors, encoder] {
            if (dictation->queue().state().isIdle()) {
                detectors->releaseUnused();
                if (encoder)
                    encoder->releaseUnused();
                releaseFreeHeap();
            }
        });
        connect(&dictation->queue(), &DictationQueue::drained, release, qOverload<>(&QTimer::start));
    }
}

void ApplicationRoot::createKeyVerifier()
{
    const Bundle bundle = *m_bundle;
    m_keyVerifier = std::make_unique<ProviderKeyVerifier>(m_dictationRoad->service(), [bundle]() -> std::optional<QByteArray> {
        QFile clip(bundle.path(QString::fromLatin1(verificationClip::kResourceName),
                               QString::fromLatin1(verificationClip::kResourceType)));
        if (!clip.open(QIODevice::ReadOnly))
            return std::nullopt;
        return clip.readAll();
    });
}

void ApplicationRoot::createHistoryReRecognition()
{
    MultimodalConfigStore *configStore = m_multimodalStore.get();
    PromptStore *prompts = m_promptStore.get();
    ManagedEntitlementStore *entitlements = &m_dictationRoad->entitlements();
    m_historyReRecognition = std::make_unique<HistoryReRecognition>(HistoryReRecognition::Dependencies{
        .store = *m_historyStore,
        .service = m_dictationRoad->service(),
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
        .showOnboarding = [this] { m_onboardingWindow->show(); },
        .applyStartHidden = [launch] { launch->applyStartHidden(); },
        .appVersion = m_bundleInfo->version,
        // The bundle information carries no build number on this platform.
        .appBuild = {},
        .historyStore = m_historyStore.get(),
        // The dashboard reads the system clock.
        .clock = nullptr,
        .makeSettingsPage = [pages](SidebarTab tab) { return pages->make(tab); },
        .makeTranslationSection = [pages] { return pages->makeTranslationSection(); },
        .promptStore = m_promptStore.get(),
        .vocabulary = &m_dictationRoad->vocabulary(),
        .entitlementStore = &m_dictationRoad->entitlements(),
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

void ApplicationRoot::createSettingsPages()
{
    m_keyInterceptor = keyboardBackends::createLocalInterceptor();
    m_inputPermissions = std::make_unique<PermissionManagerInputModel>(*m_permissionManager, *m_relauncher);
    m_launchSettingsModel = std::make_unique<LaunchSettingsServiceModel>(*m_launchSettings);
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
                    .showOnboarding = [this] { m_onboardingWindow->show(); }},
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

void ApplicationRoot::createThemeStore()
{
    ThemeRecord defaultTheme;
    try {
        defaultTheme = builtInDefaultTheme::record(builtInDefaultTheme::packagePath(*m_bundle));
    } catch (const ThemeError &error) {
        // Without its Default Theme the library cannot exist: packages are refused as unavailable.
        qCWarning(lcApp).noquote() << QStringLiteral("[ThemeStore] ") + error.message();
        return;
    }
    const AppPaths paths = AppPaths::fromEnvironment(m_bundleIdentifier);
    m_themeFiles = std::make_unique<ThemeFileSystem>();
    m_themeStore = std::make_unique<ThemeStore>(ThemeStore::Dependencies{
        .defaults = m_preferences->shared(),
        .files = *m_themeFiles,
        .themesDirectory = ThemeStore::defaultThemesDirectory(
            QDir(paths.applicationSupportDirectory()).filePath(QLatin1String(BundleInfo::kReleaseBundleIdentifier))),
        .defaultTheme = std::move(defaultTheme),
        .preinstallPackages = ThemeStore::builtInPackagePaths(*m_bundle),
        .resetsEarlierScheme = true,
        .now = [] { return QDateTime::currentDateTime(); },
        // The folder is read on the library's worker: the first window never waits for it.
        .readsInBackground = true,
    });
}

namespace {

// The hotkey path's view of where a practice take stands.
OnboardingHooks::PracticePhase practiceHookPhase(OnboardingPracticePhase phase)
{
    switch (phase) {
    case OnboardingPracticePhase::idle:
        return OnboardingHooks::PracticePhase::idle;
    case OnboardingPracticePhase::starting:
        return OnboardingHooks::PracticePhase::starting;
    case OnboardingPracticePhase::monitoring:
        return OnboardingHooks::PracticePhase::monitoring;
    case OnboardingPracticePhase::recording:
        return OnboardingHooks::PracticePhase::recording;
    case OnboardingPracticePhase::processing:
        return OnboardingHooks::PracticePhase::processing;
    case OnboardingPracticePhase::ready:
        return OnboardingHooks::PracticePhase::ready;
    case OnboardingPracticePhase::failed:
        return OnboardingHooks::PracticePhase::failed;
    }
    return OnboardingHooks::PracticePhase::idle;
}

} // namespace

void ApplicationRoot::createViewModel()
{
    PreferenceStore &shared = m_preferences->shared();
    m_themeDialogs = std::make_unique<WidgetThemeDialogs>();
    if (m_themeStore)
        m_themePackages = std::make_unique<StoreThemePackageLibrary>(*m_themeStore);
    else
        m_themePackages = std::make_unique<UnavailableThemePackageLibrary>();
    m_statusItem = std::make_unique<TrayStatusItem>();

    MultimodalConfigStore *configs = m_multimodalStore.get();
    WhisperModeSettings *whisper = m_whisperSettings.get();
    AppDelegate *delegate = m_delegate.get();
    ActivationPolicy *activation = m_activationPolicy.get();

    createOnboardingWindow();
    OnboardingWindowController *onboarding = m_onboardingWindow.get();

    AppViewModel::Dependencies dependencies{
        shared,
        m_preferences->standard(),
        *m_permissionManager,
        *m_hotkeyService,
        *m_interactionSettings,
        *m_keycapFeedback,
        *m_statusItem,
        *m_themePackages,
        [delegate] { return delegate->takePendingThemePackageUrls(); },
        // Asked of the configuration the takes will use, so a press that cannot be transcribed
        // says why instead of recording in vain.
        [configs] { return configs->isSpeechRouteAvailable(); },
        [configs] { return configs->config().transcriptionRoute == TranscriptionRoute::disabled; },
        m_dictationRoad->recordingCoordinator(),
        m_dictationRoad->capsulePresenter(),
        m_dictationRoad->resultPresenter(),
        [whisper] { return whisper->isEnabled(); },
        [whisper](bool enabled) { whisper->setEnabled(enabled); },
        [this] {
            MainWindowView *window = makeMainWindow();
            window->setAttribute(Qt::WA_DeleteOnClose, false);
            return window;
        },
        [activation] { activation->setPolicy(ActivationPolicy::Policy::Regular); },
        [delegate] { delegate->requestQuit(); },
        [](const QString &line) { DebugLogger::shared().log(line); }};
    dependencies.postTabRequest = [requests = m_mainWindowRequests.get()](const QString &name) { requests->open(name); };
    dependencies.isSpeechConfigurationLoaded = [configs] { return configs->isLoaded(); };
    dependencies.whenSpeechConfigurationLoaded = [configs](QObject *context, std::function<void()> loaded) {
        if (configs->isLoaded())
            loaded();
        else
            QObject::connect(configs, &MultimodalConfigStore::loaded, context, std::move(loaded), Qt::SingleShotConnection);
    };
    // Without a sound server there is no pool, nothing to prepare and so no ready hint.
    dependencies.warmUp = [pool = m_recorderPool.get()](std::function<void()> completion) {
        if (pool)
            pool->warmUp(std::nullopt, AudioInputRouteMode::configured, std::move(completion));
    };
    dependencies.recordings = [history = m_historyStore.get()] { return history->recordings(); };
    dependencies.makeHistoryPopoverPanel = [sources = m_keyEventSources.get()] {
        return std::make_unique<HistoryPopoverPanel>(sources);
    };
    dependencies.makeThemeGalleryPanel = [this] { return makeThemeGalleryPanel(); };
    dependencies.onboarding = OnboardingHooks{
        .isWindowVisible = [onboarding] { return onboarding->isWindowVisible(); },
        .isWindowKey = [onboarding] { return onboarding->isWindowKey(); },
        .showWindow = [onboarding] { onboarding->show(); },
        .closeWindow = [onboarding] { onboarding->close(); },
        .demoState =
            [demo = m_hotkeyDemo.get()] {
                const OnboardingHotkeyDemoState &state = demo->state();
                return OnboardingHooks::DemoState{.isSelected = state.isSelected,
                                                  .isEditingHotkey = state.isEditingHotkey};
            },
        .demoSetFocused = [demo = m_hotkeyDemo.get()](bool focused) { demo->setFocused(focused); },
        .demoHandleHotkeyEvent = [demo = m_hotkeyDemo.get()](RecordingHotkeyPhysicalEvent event,
                                                             RecordingHotkeyInteractionMode mode,
                                                             RecordingHotkeyKind kind) { demo->handleKey(event, mode, kind); },
        .isPracticeSelected = [practice = m_practice.get()] { return practice && practice->selectedKind().has_value(); },
        .practicePhase =
            [practice = m_practice.get()] {
                return practice ? practiceHookPhase(practice->phase()) : OnboardingHooks::PracticePhase::idle;
            },
        .practiceHandleHotkeyAction =
            [practice = m_practice.get()](RecordingHotkeyAction action) {
                if (practice)
                    practice->handleHotkeyAction(action);
            },
        .practiceStopCapture =
            [practice = m_practice.get()] {
                if (practice)
                    practice->stopCapture();
            },
        .beginMainWindowVisit = [delegate = m_delegate.get()] { delegate->beginMainWindowVisit(); },
    };
    m_viewModel = std::make_unique<AppViewModel>(std::move(dependencies));
    m_delegate->setOpenOnboardingAction([onboarding] { onboarding->show(); });
    m_delegate->setQuitGuard([this] { return confirmQuitWithThemeEditor(); });
    // The session ending: the editor asks about unsaved changes when the session manager lets
    // the program ask, and cancelling keeps the session; without interaction the session ends.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
        if (!m_themeEditor || !m_themeEditor->isVisible() || !m_themeEditor->draft().isDirty())
            return;
        if (!manager.allowsInteraction())
            return;
        const bool isQuitting = m_themeEditor->confirmQuit();
        manager.release();
        if (!isQuitting)
            manager.cancel();
    });
    QPointer<AppViewModel> viewModel(m_viewModel.get());
    m_themeGalleryListener = std::make_unique<ThemeGalleryChangeListener>(
        m_bundleIdentifier, [viewModel](const std::optional<QString> &themeID) {
            // After the current event, as every notification of the view model.
            QMetaObject::invokeMethod(
                viewModel.data(),
                [viewModel, themeID] {
                    if (viewModel)
                        viewModel->handleThemeGalleryDidChange(themeID);
                },
                Qt::QueuedConnection);
        });
    connect(m_delegate.get(), &AppDelegate::openThemePackagesRequested, m_viewModel.get(), [this] {
        QMetaObject::invokeMethod(m_viewModel.get(), &AppViewModel::importPendingThemePackages, Qt::QueuedConnection);
    });
}

QWidget *ApplicationRoot::makeOnboardingPermissionsPage(OnboardingCoordinator &coordinator)
{
    auto *page = new OnboardingPermissionsStep(OnboardingPermissionsStep::Dependencies{
        .permissions = *m_inputPermissions,
        .launchSettings = *m_launchSettingsModel,
        .advance = [&coordinator] { coordinator.advance(); }});
    auto *shell = new OnboardingShell(OnboardingShell::Dependencies{
        .coordinator = coordinator,
        .clock = m_clock,
        .reduceMotion = m_motion->reduceMotion(),
        .actions = page,
        .preview = page->preview()});
    shell->setCanContinue(page->canContinue());
    shell->setOnContinue([page] { page->continueIfReady(); });
    connect(page, &OnboardingPermissionsStep::canContinueChanged, shell, &OnboardingShell::setCanContinue);
    return shell;
}

namespace {

// The library holds the bundled Default Theme under its fixed id; without a library the
// capsule starts from an empty definition, as it does before any take.
ThemeDefinition builtInDefaultThemeDefinition(const ThemeStore *themes)
{
    if (themes) {
        for (const ThemeRecord &record : themes->themes()) {
            if (record.id() == QLatin1String(ThemeStore::kDefaultThemeId))
                return record.definition;
        }
    }
    return {};
}

} // namespace

void ApplicationRoot::createPanels()
{
    ThemeStore *themes = m_themeStore.get();
    Workspace *workspace = m_workspace.get();
    m_capsulePanel = std::make_unique<RecordingOverlayPanel>(RecordingOverlayPanel::Dependencies{
        .clock = &m_clock,
        // The settings screen offers the completed capsule's time in the standard store.
        .preferences = &m_preferences->standard(),
        .themes = {.builtInDefault = builtInDefaultThemeDefinition(themes),
                   .selected = [themes] { return themes ? themes->selectedTheme().definition : ThemeDefinition{}; }},
        .themeLibrary = [themes] { return themes ? themes->themes() : QList<ThemeRecord>{}; },
        .inputDeviceSettings = m_audioSettings.get(),
        .screens = &ScreenLayout::current,
        .focusedWindowFrame = [workspace] { return workspace ? workspace->activeWindowFrame() : std::nullopt; },
        .reduceMotion = m_motion->reduceMotion(),
        .compositing = nullptr,
        .log = [](const QString &line) { DebugLogger::shared().log(line); }});
    m_resultPanel = std::make_unique<TextEditorPanel>(TextEditorPanel::Dependencies{
        .clipboard = m_clipboard.get(),
        .themes = themes,
        .log = [](const QString &line) { DebugLogger::shared().log(line); }});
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

std::unique_ptr<ThemeGalleryPanel> ApplicationRoot::makeThemeGalleryPanel()
{
    if (!m_themeStore)
        return std::make_unique<UnavailableThemeGalleryPanel>(*m_themeDialogs);
    const QString clip = m_bundle->path(QStringLiteral("asr-verify"), QStringLiteral("wav"));
    auto panel = std::make_unique<ThemeGalleryPanel>(ThemeGalleryPanel::Dependencies{
        .store = *m_themeStore,
        .dialogs = *m_themeDialogs,
        .motion = *m_motion,
        // The window frame is kept with the settings of this installation.
        .preferences = m_preferences->standard(),
        .playback = {.clock = m_clock,
                     .reader = *m_audioFiles,
                     .audioURLProvider = [clip]() -> std::optional<QString> {
                         if (clip.isEmpty())
                             return std::nullopt;
                         return clip;
                     }}});
    connect(panel->view(), &ThemeGalleryView::newThemeRequested, this, &ApplicationRoot::openThemeEditor);
    return panel;
}

void ApplicationRoot::openThemeEditor()
{
    if (!m_themeStore)
        return;
    if (!m_themeEditor) {
        const QString clip = m_bundle->path(QStringLiteral("asr-verify"), QStringLiteral("wav"));
        m_themeEditorDialogs = std::make_unique<WidgetThemeDialogs>();
        m_themeTokenMenu = std::make_unique<ThemeTokenPopupMenuPresenter>();
        m_themeEditor = std::make_unique<ThemeEditorWindow>(ThemeEditorWindow::Dependencies{
            .clock = m_clock,
            .audioFiles = *m_audioFiles,
            .sampleRecording = [clip]() -> std::optional<QString> {
                if (clip.isEmpty())
                    return std::nullopt;
                return clip;
            },
            .defaultDefinition = builtInDefaultThemeDefinition(m_themeStore.get()),
            .store = *m_themeStore,
            .dialogs = *m_themeEditorDialogs,
            .preferences = m_preferences->shared(),
            .motion = *m_motion,
            .tokenMenu = *m_themeTokenMenu});
        // The program's own announcement; the session-bus listener stays for other processes.
        QPointer<AppViewModel> viewModel(m_viewModel.get());
        connect(&m_themeEditor->view(), &ThemeEditorView::themeLibraryChanged, this,
                [viewModel](const QString &themeID) {
                    // After the current event, as every notification of the view model.
                    QMetaObject::invokeMethod(
                        viewModel.data(),
                        [viewModel, themeID] {
                            if (viewModel)
                                viewModel->handleThemeGalleryDidChange(themeID);
                        },
                        Qt::QueuedConnection);
                });
    }
    m_themeEditor->present();
}

bool ApplicationRoot::confirmQuitWithThemeEditor()
{
    return !m_themeEditor || m_themeEditor->confirmQuit();
}

void ApplicationRoot::createOnboardingPractice()
{
    if (!m_recorderPool)
        return;
    PermissionManager *permissions = m_permissionManager.get();
    MultimodalConfigStore *configs = m_multimodalStore.get();
    WhisperModeSettings *whisper = m_whisperSettings.get();
    LanguageManager *language = m_languageManager.get();
    PreferenceStore *shared = &m_preferences->shared();
    PromptStore *prompts = m_promptStore.get();
    HotkeyKeycapFeedback *keycaps = m_keycapFeedback.get();
    ThemeStore *themes = m_themeStore.get();
    m_practiceCapture = std::make_unique<RecorderPoolPracticeCaptureSource>(*m_recorderPool, m_clock);
    m_practiceCapsule = std::make_unique<OnboardingPracticeCapsulePresentation>(OnboardingPracticeCapsulePresentation::Dependencies{
        .clock = m_clock,
        .selectedTheme = [themes] { return themes ? themes->selectedTheme() : ThemeRecord{}; },
        .builtInDefaultTheme = builtInDefaultThemeDefinition(themes)});
    m_practice = std::make_unique<OnboardingPracticeService>(OnboardingPracticeService::Dependencies{
        .capture = *m_practiceCapture,
        .capsule = *m_practiceCapsule,
        .refreshRequiredPermissions =
            [permissions] {
                permissions->refresh(QStringLiteral("practice-capture"));
                return permissions->hasRequiredPermissions();
            },
        .isSpeechRouteAvailable = [configs] { return configs->isSpeechRouteAvailable(); },
        .isLanguageRouteAvailable = [configs] { return configs->isLanguageRouteAvailable(); },
        .effectiveConfig = [configs] { return configs->effectiveConfig(); },
        .isWhisperModeEnabled = [whisper] { return whisper->isEnabled(); },
        .interfaceLanguage = [language] { return language->currentLanguage(); },
        .loadVoiceCommandSettings = [shared] { return VoiceCommandSettings::load(*shared); },
        .glossaryTerms = [prompts] { return prompts->glossaryTermStrings(); },
        .addGlossaryTerm = [prompts](const QString &term) {
            return prompts->addGlossaryTerm(term, PromptStore::VocabularySync::start);
        },
        // The monitor is made after the engine it reports to; both live until the program ends.
        .startRouteMonitor =
            [this] {
                if (m_practiceRouteMonitor)
                    m_practiceRouteMonitor->start();
            },
        .stopRouteMonitor =
            [this] {
                if (m_practiceRouteMonitor)
                    m_practiceRouteMonitor->stop();
            },
        .clearKeycapFeedback = [keycaps] { keycaps->clear(); },
        .createRealtimeSession =
            [vocabulary = &m_dictationRoad->vocabulary(), clock = &m_clock](const OnboardingPracticeRequest &request) {
                return makePracticeRealtimeSession(request, *vocabulary, DashScopeEndpoint::standard(), *clock);
            },
        .processTake =
            [this](OnboardingPracticeTake take) { m_practiceProcessor->process(*m_practice, std::move(take)); },
        .cancelProcessing = [this](const QUuid &generation) { m_practiceProcessor->cancel(generation); },
        .recordStatistics =
            [statistics = m_dashboardStats.get(), clock = &m_clock](qint64 characters, double seconds) {
                statistics->recordEvent(clock->wallNow(), characters, seconds);
            },
        .localized = [](const QString &key) { return localizedString(key); },
        .log = [](const QString &line) { DebugLogger::shared().log(line); },
        .openSpeechSetup =
            [this] {
                if (m_viewModel)
                    m_viewModel->openSpeechSetup();
            }});
    if (m_audioDeviceMonitor)
        m_practiceRouteMonitor = OnboardingInputRouteMonitor::createForPreferredRoute(
            *m_audioSettings, *m_audioRouting, *m_audioDeviceMonitor,
            [practice = m_practice.get()](bool) { practice->handleInputRouteChange(); });
    MultimodalService::Dependencies cloud{
        .network = *m_network,
        .clock = m_clock,
        .identity = *m_identity,
        .uploadFormatCache = *m_uploadFormatCache,
        .loadManagedConfig = managedConfigLoader(*m_bundleInfo),
        .refreshManagedEntitlement = [entitlements = &m_dictationRoad->entitlements()] { entitlements->refresh(); },
        .m4aEncoder = m_aacEncoder ? EncodedAudio::m4aEncoder(*m_aacEncoder) : M4aEncoder{},
        // A take heard by its own session is not sent again; a Fun-ASR configuration without one
        // streams the whole take with the dictation's vocabulary.
        .realtime = {.createSession = {},
                     .vocabularyId = [vocabulary = &m_dictationRoad->vocabulary()](const MultimodalConfig &config) {
                         return vocabulary->vocabularyID(config);
                     }},
        .dashScope = DashScopeEndpoint::standard(),
        // The debug log gets every line of the client already; nobody else listens.
        .logObserver = {}};
    m_practiceProcessor = std::make_unique<OnboardingPracticeTakeProcessor>(OnboardingPracticeTakeProcessor::Dependencies{
        .service = std::move(cloud),
        .cleanupInstruction =
            [prompts] {
                return prompts->activeBaseInstruction().value_or(prompts->instructionText(AIEnhancementLevel::moderate));
            },
        .glossaryTerms = [prompts] { return prompts->glossaryTermStrings(); }});
    m_microphoneCheck = std::make_unique<PracticeMicrophoneCheck>(*m_practice);
}

QWidget *ApplicationRoot::makeOnboardingMicrophonePage(OnboardingCoordinator &coordinator)
{
    if (!m_microphoneCheck)
        return nullptr;
    AudioInputDeviceRoutingService *routing = m_audioRouting.get();
    auto *page = new OnboardingMicrophoneStep(OnboardingMicrophoneStep::Dependencies{
        .check = {.check = *m_microphoneCheck,
                  .permissions = *m_inputPermissions,
                  .whisperMode = *m_whisperSettings,
                  .clock = m_clock,
                  .returnToPermissions = [&coordinator] { coordinator.returnToPermissions(); }},
        .deviceSettings = *m_audioSettings,
        .devices = *m_audioDeviceManager,
        .choosePreferredMicrophone = [routing](const AudioInputDevice &device) { routing->applyPreferredDevice(device); },
        .settingsLinks = *m_settingsLinks});
    auto *preview = new OnboardingPreviewCard(localizedString("onboarding.microphone.preview_title"),
                                              symbolImage::icon(QStringLiteral("mic"), QColor::fromRgbF(0.09f, 0.13f, 0.11f), 14),
                                              page->preview(), Qt::AlignTop | Qt::AlignLeft);
    auto *shell = new OnboardingShell(OnboardingShell::Dependencies{
        .coordinator = coordinator,
        .clock = m_clock,
        .reduceMotion = m_motion->reduceMotion(),
        .layout = {.horizontalInset = 32, .previewVerticalInset = 48, .showsPageHeading = true, .showsPageSubtitle = false},
        .actions = page,
        .preview = preview});
    shell->setCanContinue(page->canContinue());
    connect(page, &OnboardingMicrophoneStep::canContinueChanged, shell, &OnboardingShell::setCanContinue);
    return shell;
}

void ApplicationRoot::createHotkeyDemo()
{
    m_audioFiles = AudioFileReader::createWav();
    const QString clip = m_bundle->path(QStringLiteral("asr-verify"), QStringLiteral("wav"));
    m_hotkeyDemoPreview = std::make_unique<ThemeEditorPreviewController>(ThemeEditorPreviewController::Dependencies{
        .clock = m_clock,
        .reader = *m_audioFiles,
        .audioURLProvider = [clip]() -> std::optional<QString> {
            if (clip.isEmpty())
                return std::nullopt;
            return clip;
        }});
    m_hotkeyDemoAudio = std::make_unique<ClipHotkeyDemoAudio>(*m_hotkeyDemoPreview);
    m_hotkeyDemo = std::make_unique<OnboardingHotkeyDemoController>(OnboardingHotkeyDemoController::Dependencies{
        .clock = m_clock,
        .audio = *m_hotkeyDemoAudio,
        .clearKeycapFeedback = [keycaps = m_keycapFeedback.get()] { keycaps->clear(); }});
    m_hotkeyDemo->setReduceMotion(m_motion->reduceMotion());
}

QWidget *ApplicationRoot::makeOnboardingHotkeyPage(OnboardingCoordinator &coordinator)
{
    HotkeyService *hotkeys = m_hotkeyService.get();
    HotkeyKeycapFeedback *keycaps = m_keycapFeedback.get();
    ThemeStore *themes = m_themeStore.get();
    OnboardingWindowController *window = m_onboardingWindow.get();
    auto *page = new OnboardingHotkeyStep(OnboardingHotkeyStep::Dependencies{
        .model = {.demo = *m_hotkeyDemo,
                  .interaction = *m_interactionSettings,
                  .currentHotkey = [hotkeys] { return hotkeys->currentConfig(); },
                  .saveHotkey = [hotkeys](const HotkeyConfig &config) { hotkeys->updateHotkey(config); },
                  .clearKeycapFeedback = [keycaps] { keycaps->clear(); }},
        .recorder = {*m_languageManager, *m_keyboardLayout, *m_keycapFeedback, *m_keyInterceptor,
                     m_motion->reduceMotion()},
        .demoLevels = m_hotkeyDemoAudio->levels(),
        .isWindowFocused =
            [window] { return QGuiApplication::applicationState() == Qt::ApplicationActive && window->isWindowKey(); },
        .demoTheme = [themes] { return themes ? themes->selectedTheme() : ThemeRecord{}; }});
    auto *shell = new OnboardingShell(OnboardingShell::Dependencies{
        .coordinator = coordinator,
        .clock = m_clock,
        .reduceMotion = m_motion->reduceMotion(),
        .actions = page,
        .preview = page->demoCard()});
    shell->setCanContinue(page->canContinue());
    connect(page, &OnboardingHotkeyStep::canContinueChanged, shell, &OnboardingShell::setCanContinue);
    return shell;
}

QWidget *ApplicationRoot::makeOnboardingPracticePage(OnboardingStep step, OnboardingCoordinator &coordinator)
{
    if (!m_practice)
        return nullptr;
    const bool reduceMotion = m_motion->reduceMotion();
    HotkeyService *hotkeys = m_hotkeyService.get();
    const KeyboardLayout *layout = m_keyboardLayout.get();
    const OnboardingPracticeRecordingInstruction::Dependencies instruction{
        .currentKeycaps = [hotkeys, layout] { return HotkeyConfig::keycaps(hotkeys->currentConfig(), *layout); },
        .interaction = *m_interactionSettings,
        .language = *m_languageManager,
        .reduceMotion = reduceMotion};
    const auto makePreview = [this, reduceMotion](OnboardingPracticeKind kind) -> QWidget * {
        return new OnboardingPracticePreview({.kind = kind,
                                              .practice = *m_practice,
                                              .capsule = *m_practiceCapsule,
                                              .shared = m_preferences->shared(),
                                              .language = *m_languageManager,
                                              .reduceMotion = reduceMotion});
    };

    QWidget *page = nullptr;
    QWidget *preview = nullptr;
    OnboardingShell *shell = nullptr;
    const auto makeShell = [&] {
        shell = new OnboardingShell(OnboardingShell::Dependencies{
            .coordinator = coordinator,
            .clock = m_clock,
            .reduceMotion = reduceMotion,
            .layout = {.horizontalInset = 32, .previewVerticalInset = 16, .showsPageHeading = true, .showsPageSubtitle = false},
            .actions = page,
            .preview = preview});
    };
    if (step == OnboardingStep::cleanup) {
        auto *cleanup = new OnboardingCleanupStep(
            {.practice = *m_practice, .instruction = instruction, .makePreview = makePreview});
        page = cleanup;
        preview = cleanup->preview();
        makeShell();
        shell->setCanContinue(cleanup->canContinue());
        connect(cleanup, &OnboardingCleanupStep::canContinueChanged, shell, &OnboardingShell::setCanContinue);
    } else if (step == OnboardingStep::translation) {
        auto *translation = new OnboardingTranslationStep({.practice = *m_practice,
                                                           .instruction = instruction,
                                                           .sharedPreferences = m_preferences->shared(),
                                                           .dictationSettings = *m_dictationSettings,
                                                           .makePreview = makePreview});
        page = translation;
        preview = translation->preview();
        makeShell();
        shell->setCanContinue(translation->canContinue());
        shell->setScrollTarget(translation->scrollTarget());
        connect(translation, &OnboardingTranslationStep::canContinueChanged, shell, &OnboardingShell::setCanContinue);
        connect(translation, &OnboardingTranslationStep::scrollTargetChanged, shell,
                [shell](int target) { shell->setScrollTarget(target); });
    } else {
        auto *glossary = new OnboardingGlossaryStep(
            {.practice = *m_practice, .instruction = instruction, .prompts = *m_promptStore, .makePreview = makePreview});
        page = glossary;
        preview = glossary->preview();
        makeShell();
        shell->setCanContinue(glossary->canContinue());
        connect(glossary, &OnboardingGlossaryStep::canContinueChanged, shell, &OnboardingShell::setCanContinue);
        // A speech model that becomes available or goes away changes what the add step says.
        connect(m_multimodalStore.get(), &MultimodalConfigStore::configChanged, glossary, &OnboardingGlossaryStep::refresh);
    }
    return shell;
}

QWidget *ApplicationRoot::makeOnboardingCompletionPage(OnboardingCoordinator &coordinator)
{
    // The last page fills the window on its own, without the page frame: its start button ends
    // onboarding and hands over to the main window's settings.
    const bool reduceMotion = m_motion->reduceMotion();
    OnboardingWindowController *window = m_onboardingWindow.get();
    auto *page = new OnboardingCompletionStep(OnboardingCompletionStep::Dependencies{
        .model = {.coordinator = coordinator,
                  .clock = m_clock,
                  .counter = OnboardingCompletionCounter::from(m_dashboardStats->usageStats(DashboardTimeRange::all)),
                  .reduceMotion = reduceMotion,
                  .openGeneralSettings = [window] { window->openGeneralSettings(); }},
        .language = *m_languageManager,
        .decorateStartButton =
            [reduceMotion, window, clock = &m_clock](QPushButton &button, OnboardingCompletionStep &step) -> QWidget * {
            auto *attention = new OnboardingAttentionButton(*clock, &button, reduceMotion);
            attention->setPageReady(true);
            connect(&step, &OnboardingCompletionStep::interactiveChanged, attention,
                    &OnboardingAttentionButton::setAttentionEnabled);
            connect(window, &OnboardingWindowController::windowWillClose, attention,
                    &OnboardingAttentionButton::markWindowClosed);
            return attention;
        }});
    connect(window, &OnboardingWindowController::windowWillClose, page, &OnboardingCompletionStep::handleWindowWillClose);
    return page;
}

void ApplicationRoot::createOnboardingWindow()
{
    createOnboardingPractice();
    createHotkeyDemo();
    m_windowActivation = WindowActivation::createDesktop();
    PermissionManager *permissions = m_permissionManager.get();
    MainWindowRequests *requests = m_mainWindowRequests.get();
    LaunchSettingsService *launch = m_launchSettings.get();
    ActivationPolicy *activation = m_activationPolicy.get();
    m_onboardingWindow = std::make_unique<OnboardingWindowController>(OnboardingWindowController::Dependencies{
        .shared = m_preferences->shared(),
        .clock = m_clock,
        .activation = *m_windowActivation,
        .isPermissionResetUnderWay = [permissions] { return permissions->isSuspended(); },
        .refreshPermissions = [permissions](const QString &source) { permissions->refresh(source); },
        .reduceMotion = [motion = m_motion.get()] { return motion->reduceMotion(); },
        // A step without a page of its own yet shows its titled page, and so does the microphone
        // check without a sound server to listen through.
        .makePage = [this](OnboardingStep step, OnboardingCoordinator &coordinator) -> QWidget * {
            if (step == OnboardingStep::permissions)
                return makeOnboardingPermissionsPage(coordinator);
            if (step == OnboardingStep::microphone)
                return makeOnboardingMicrophonePage(coordinator);
            if (step == OnboardingStep::hotkey)
                return makeOnboardingHotkeyPage(coordinator);
            if (step == OnboardingStep::cleanup || step == OnboardingStep::translation
                || step == OnboardingStep::glossary)
                return makeOnboardingPracticePage(step, coordinator);
            if (step == OnboardingStep::completion)
                return makeOnboardingCompletionPage(coordinator);
            return nullptr;
        },
        .setRegularActivationPolicy = [activation] { activation->setPolicy(ActivationPolicy::Policy::Regular); },
        .updateActivationPolicy = [launch] { launch->updateActivationPolicy(); },
        .orderOutMainWindows =
            [] {
                for (QWidget *window : QApplication::topLevelWidgets()) {
                    const bool isMain = window->objectName() == QLatin1String("main-window")
                        || (window->objectName() != QLatin1String(OnboardingWindowController::kWindowIdentifier)
                            && window->windowTitle() == QLatin1String("Talvenor"));
                    if (isMain && window->isVisible())
                        window->hide();
                }
            },
        .prepareMainWindowForSettings =
            [requests] {
                requests->setSkipNextStartHidden(true);
                requests->setPendingDestination(MainWindowRequests::Destination::settings);
            },
        .openMainWindowAfterOnboarding = [this] { m_viewModel->showMainWindow(); },
        .postOpenGeneralSettingsTab =
            [requests] { requests->post(QLatin1String(MainWindowRequests::kOpenGeneralSettingsTab)); },
        .resetHotkeyDemo = [demo = m_hotkeyDemo.get()] { demo->reset(); },
        .setHotkeyDemoFocused = [demo = m_hotkeyDemo.get()](bool focused) { demo->setFocused(focused); },
        .stopPracticeCapture =
            [practice = m_practice.get()] {
                if (practice)
                    practice->stopCapture();
            }});
    // Only a change of the answer counts, not every refresh.
    auto hadRequired = std::make_shared<bool>(permissions->hasRequiredPermissions());
    const auto permissionsChanged = [permissions, hadRequired, onboarding = m_onboardingWindow.get()] {
        const bool hasRequired = permissions->hasRequiredPermissions();
        if (std::exchange(*hadRequired, hasRequired) != hasRequired)
            onboarding->handleRequiredPermissionsChanged(hasRequired);
    };
    connect(permissions, &PermissionManager::isMicrophoneGrantedChanged, m_onboardingWindow.get(), permissionsChanged);
    connect(permissions, &PermissionManager::isAccessibilityGrantedChanged, m_onboardingWindow.get(), permissionsChanged);
    connect(permissions, &PermissionManager::isFnKeyConfiguredCorrectlyChanged, m_onboardingWindow.get(), permissionsChanged);
}

void ApplicationRoot::terminateFromSystem()
{
    if (m_delegate)
        m_delegate->terminateWithoutConfirmation();
    else
        QCoreApplication::quit();
}

} // namespace talvenor
