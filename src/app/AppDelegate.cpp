/*
 * Steers the main window through launch, activation, reopening, closing and quitting, and puts
 * onboarding in its place while that is pending. Launch installs an event filter on the
 * application and leaves the remaining steps to the event loop; afterwards the filter reacts to
 * main window events. Launch, reopening and the filter share one test, isOnboardingPending(), so
 * they agree on which window the user gets. Theme package URLs wait in a list until a listener
 * takes them.
 */
#include "app/AppDelegate.h"

#include "app/LaunchSettingsService.h"
#include "app/QuitConfirmation.h"
#include "core/LogText.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace talvenor {

AppDelegate::AppDelegate(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(bool isAccessibilityTrusted)
{
    m_dependencies.appendDebugLogLine(QStringLiteral("applicationDidFinishLaunching, AXIsProcessTrusted=")
                                      + logText::boolText(isAccessibilityTrusted));
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    for (QWidget *window : m_dependencies.windows()) {
        if (isMainWindow(window))
            m_dependencies.applyMainWindowLayout(window);
    }
    // After launching has finished and the main window exists.
    QTimer::singleShot(0, this, &AppDelegate::runLaunchTask);
}

void AppDelegate::runLaunchTask()
{
    m_dependencies.launchSettings.applyStartHidden();
    m_dependencies.launchSettings.updateActivationPolicy();
    if (isOnboardingPending())
        openOnboarding();
}

bool AppDelegate::isOnboardingPending() const
{
    // Without an action to open onboarding nothing is pending, so the main window is not hidden
    // with nothing to replace it.
    return m_openOnboardingAction && !m_isMainWindowVisit && !m_dependencies.isOnboardingCompleted();
}

void AppDelegate::openOnboarding()
{
    if (m_openOnboardingAction)
        m_openOnboardingAction();
}

QWidget *AppDelegate::firstMainWindow() const
{
    for (QWidget *window : m_dependencies.windows()) {
        if (isMainWindow(window))
            return window;
    }
    return nullptr;
}

// False means the reopen was handled here; true leaves it to the caller.
bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (isOnboardingPending()) {
        openOnboarding();
        return false;
    }
    if (hasVisibleWindows)
        return true;
    QWidget *window = firstMainWindow();
    if (!window)
        return true;
    window->show();
    window->raise();
    window->activateWindow();
    m_dependencies.launchSettings.updateActivationPolicy();
    return false;
}

void AppDelegate::openUrls(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        // The suffix is what follows the last dot, lowercased: "a.b.ZIP" gives "zip".
        if (QFileInfo(url.path()).suffix().toLower() == QLatin1String(kThemePackageExtension))
            m_pendingThemePackageUrls.append(url);
    }
    // Emitted even when no URL matched, so a listener may take an empty list.
    Q_EMIT openThemePackagesRequested();
}

QList<QUrl> AppDelegate::takePendingThemePackageUrls()
{
    // Taking empties the list, so a second call does not deliver the same URLs again.
    return std::exchange(m_pendingThemePackageUrls, {});
}

void AppDelegate::requestQuit()
{
    // The program's own quits (bypassed) never ask.
    if (!m_dependencies.quitConfirmation.isBypassed() && m_quitGuard && !m_quitGuard())
        return;
    if (!m_dependencies.quitConfirmation.shouldTerminate())
        return;
    // Comes after both possible refusals and before terminate(), so directly connected slots run
    // while the program is still up.
    Q_EMIT willTerminate();
    m_dependencies.terminate();
}

void AppDelegate::terminateWithoutConfirmation()
{
    // Must precede requestQuit(), which skips the quit guard only once the bypass is set.
    m_dependencies.quitConfirmation.bypass();
    requestQuit();
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !widget->isWindow() || !isMainWindow(widget))
        return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (!isOnboardingPending()) {
            m_dependencies.applyMainWindowLayout(widget);
        } else {
            // The main window is never usable before onboarding is complete.
            QTimer::singleShot(0, widget, &QWidget::hide);
            openOnboarding();
        }
        break;
    case QEvent::Close:
    case QEvent::Hide:
        m_dependencies.launchSettings.scheduleActivationPolicyUpdate();
        // Clearing the flag first lets isOnboardingPending() become true again, and a Hide that
        // follows a Close finds it false and queues nothing twice.
        if (std::exchange(m_isMainWindowVisit, false) && isOnboardingPending())
            // The visit is over: onboarding carries on where it was.
            QTimer::singleShot(0, this, [this] {
                // Asked again because onboarding may have been completed, or a new visit begun,
                // before the timer fires.
                if (isOnboardingPending())
                    openOnboarding();
            });
        break;
    case QEvent::Show:
        m_dependencies.launchSettings.scheduleActivationPolicyUpdate();
        break;
    default:
        break;
    }
    return false;
}

} // namespace talvenor
