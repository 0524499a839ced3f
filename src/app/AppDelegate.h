#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QWidget;

namespace talvenor {

class LaunchSettingsService;
class QuitConfirmation;

// The application's reactions to the desktop: launch finished, re-open, files to open, quit
// requests and the program's own quits, and the main window becoming active or closing.
// Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        QuitConfirmation &quitConfirmation;
        LaunchSettingsService &launchSettings;
        std::function<bool()> isOnboardingCompleted;
        // The main window's fixed-width layout.
        std::function<void(QWidget *)> applyMainWindowLayout;
        // Lists the application's top-level windows.
        std::function<QList<QWidget *>()> windows;
        // Writes the launch line of the debug log file.
        std::function<void(const QString &)> appendDebugLogLine;
        // Ends the event loop.
        std::function<void()> terminate;
    };

    static constexpr auto kThemePackageExtension = "tlvtheme";

    explicit AppDelegate(Dependencies dependencies, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Opens the onboarding window. While unset the program has no onboarding window, so
    // nothing waits for onboarding to be completed.
    void setOpenOnboardingAction(std::function<void()> action) { m_openOnboardingAction = std::move(action); }
    // Runs that action, if any: the screens' way back into onboarding.
    void openOnboarding();
    // Asked first by a quit the user asked for; false cancels the quit (unsaved work to keep).
    void setQuitGuard(std::function<bool()> guard) { m_quitGuard = std::move(guard); }
    // Whether the main window has to wait for onboarding: not during a visit.
    bool isOnboardingPending() const;
    // Lets the main window open over the onboarding window until it is next hidden or closed
    // (to set up a speech service from a practice page); onboarding then comes back to the front.
    void beginMainWindowVisit() { m_isMainWindowVisit = true; }
    bool isMainWindowVisit() const { return m_isMainWindowVisit; }

    void applicationDidFinishLaunching(bool isAccessibilityTrusted);
    // The program was started again or its icon clicked; true lets the default handling run.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void openUrls(const QList<QUrl> &urls);
    // A quit asked for by the user (menu, window manager); may be cancelled by the user.
    void requestQuit();
    // The program's own quits: never asks.
    void terminateWithoutConfirmation();
    void terminateForPermissionRestart() { terminateWithoutConfirmation(); }

    // Theme packages received and not yet imported; taking them empties the list.
    QList<QUrl> takePendingThemePackageUrls();
    QList<QUrl> pendingThemePackageUrls() const { return m_pendingThemePackageUrls; }

Q_SIGNALS:
    void openThemePackagesRequested();
    void willTerminate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void runLaunchTask();
    QWidget *firstMainWindow() const;

    Dependencies m_dependencies;
    std::function<void()> m_openOnboardingAction;
    std::function<bool()> m_quitGuard;
    QList<QUrl> m_pendingThemePackageUrls;
    bool m_isMainWindowVisit = false;
};

} // namespace talvenor
