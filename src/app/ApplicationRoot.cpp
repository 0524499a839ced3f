#include "ApplicationRoot.h"

#include "providers/MultimodalConfigCoding.h"
#include "providers/ProviderPreferenceKeys.h"

#include "app/AppDelegate.h"
#include "app/AppLogging.h"
#include "app/AppPreferences.h"
#include "app/LaunchSettingsService.h"
#include "app/MessageBoxQuitConfirmationDialog.h"
#include "app/PermissionManager.h"
#include "app/PermissionRelaunch.h"
#include "app/PermissionRelauncher.h"
#include "app/PreferenceBootstrap.h"
#include "app/QuitConfirmation.h"
#include "app/SingleInstanceCheck.h"
#include "app/core/AppLanguage.h"
#include "app/core/DebugLogFile.h"
#include "app/core/LanguageManager.h"
#include "onboarding/practice/OnboardingCoordinator.h"
#include "platform/AccessibilityTrust.h"
#include "platform/ActivationPolicy.h"
#include "platform/AppPaths.h"
#include "platform/Bundle.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/InstanceChannel.h"
#include "platform/InstanceLock.h"
#include "platform/LoginItem.h"
#include "platform/MicrophoneAccess.h"
#include "platform/ProcessIdentity.h"
#include "platform/SystemSettingsLinks.h"
#include "screens/main/LabFeatures.h"
#include "screens/main/MainWindowView.h"
#include "theme/ThemeStore.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

namespace talvenor {

namespace {

constexpr auto kActivateRequest = "activate";
constexpr std::chrono::milliseconds kLockRetryInterval{200};

QIcon statusIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2f, 0x6f, 0xeb));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(20, 6, 24, 36), 12, 12);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0x2f, 0x6f, 0xeb), 5));
    painter.drawArc(QRectF(12, 18, 40, 34), 200 * 16, 140 * 16);
    painter.drawLine(32, 52, 32, 60);
    return QIcon(pixmap);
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
    LanguageManager::setShared(nullptr);
    // The status item and windows go before the services they call.
    m_statusItem.reset();
    m_statusMenu.reset();
    m_delegate.reset();
    m_mainWindow.reset();
}

bool ApplicationRoot::claimSingleInstance()
{
    m_runtimeDirectory = AppPaths::fromEnvironment(m_bundleIdentifier).runtimeDirectory();
    const QString otherIdentifier = m_bundleIdentifier == QLatin1String(BundleInfo::kReleaseBundleIdentifier)
        ? QString::fromLatin1(BundleInfo::kDebugBundleIdentifier)
        : QString::fromLatin1(BundleInfo::kReleaseBundleIdentifier);
    m_ownLock = InstanceLock::create(m_runtimeDirectory, m_bundleIdentifier);
    m_otherBuildLock = InstanceLock::create(m_runtimeDirectory, otherIdentifier);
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
        return true;

    // The launch line is written before the check, as every launch writes one.
    const std::unique_ptr<AccessibilityTrust> trust = AccessibilityTrust::createAtspi();
    appendDebugLogLine(QStringLiteral("applicationDidFinishLaunching, AXIsProcessTrusted=")
                       + (trust->isTrusted() ? QStringLiteral("true") : QStringLiteral("false")));
    qInfo().noquote() << SingleInstanceCheck::kAnotherInstanceLogLine;
    QStringList request{QLatin1String(kActivateRequest)};
    for (const QUrl &url : themePackageArguments())
        request.append(url.toLocalFile());
    if (!InstanceChannel::send(m_runtimeDirectory, other->bundleIdentifier, request))
        qCWarning(lcApp) << "[AppDelegate] the running instance did not take the request";
    return false;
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

    // Preferences first: nothing below may read one before the bootstrap has run.
    m_preferences = std::make_unique<AppPreferences>(paths.preferencesDirectory(), m_bundleIdentifier);
    PreferenceBootstrapHooks hooks;
    // The prompt configuration's default joins here with its subsystem, ahead of this one.
    hooks.structuredDefaults.append(StructuredPreferenceDefault{
        QString::fromLatin1(providerPreferenceKeys::kMultimodalConfig), &MultimodalConfigCoding::isDecodable,
        [] { return std::optional<QByteArray>(MultimodalConfigCoding::installationDefaultData()); }});
    hooks.resetLabFeaturesWhenLabsDisabled = &resetLabFeaturesWhenLabsDisabled;
    hooks.migrateThemeSelection = &ThemeStore::migrateSelection;
    PreferenceBootstrap(m_preferences->shared(), m_preferences->standard(), m_preferences->migrationDomains(),
                        LegacyDataMigration::Folders{paths.applicationSupportDirectory(), QDir::homePath()},
                        appLanguage::systemPreferredLanguages, std::move(hooks))
        .run();

    m_languageManager = std::make_unique<LanguageManager>(m_preferences->shared(), Bundle::fromEnvironment());
    LanguageManager::setShared(m_languageManager.get());

    m_accessibilityTrust = AccessibilityTrust::createAtspi();
    m_microphoneAccess = MicrophoneAccess::createPulse();
    m_settingsLinks = SystemSettingsLinks::createDesktop();
    m_loginItem = LoginItem::createXdgAutostart(m_bundleIdentifier, currentExecutablePath());
    m_activationPolicy = std::make_unique<ActivationPolicy>();
    m_launchSettings = std::make_unique<LaunchSettingsService>(*m_loginItem, m_preferences->shared(), *m_activationPolicy);
    m_permissionManager = std::make_unique<PermissionManager>(PermissionManager::Dependencies{
        *m_microphoneAccess, *m_accessibilityTrust, *m_settingsLinks, SystemClock::instance(),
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

    m_mainWindow = std::make_unique<MainWindowView>();
    createStatusItem();

    // The main window is presented at launch only once onboarding is complete.
    if (OnboardingCoordinator::isOnboardingCompleted(shared))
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

void ApplicationRoot::createStatusItem()
{
    m_statusMenu = std::make_unique<QMenu>();
    QAction *open = m_statusMenu->addAction(localizedString(QStringLiteral("menu.open_main_window")));
    connect(open, &QAction::triggered, this, [this] {
        m_mainWindow->show();
        m_delegate->applicationShouldHandleReopen(true);
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    });
    m_statusMenu->addSeparator();
    QAction *quit = m_statusMenu->addAction(localizedString(QStringLiteral("menu.quit")));
    connect(quit, &QAction::triggered, m_delegate.get(), &AppDelegate::requestQuit);

    // Without a tray host (a bare X server) the icon is simply not shown; the main window is
    // still reachable by starting the program again.
    m_statusItem = std::make_unique<QSystemTrayIcon>(statusIcon());
    m_statusItem->setToolTip(QStringLiteral("Talvenor"));
    m_statusItem->setContextMenu(m_statusMenu.get());
    m_statusItem->show();
}

void ApplicationRoot::terminateFromSystem()
{
    if (m_delegate)
        m_delegate->terminateWithoutConfirmation();
    else
        QCoreApplication::quit();
}

} // namespace talvenor
