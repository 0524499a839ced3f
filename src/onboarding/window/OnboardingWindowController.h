#pragma once

#include "onboarding/window/OnboardingRootView.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace talvenor {

class Clock;
class PreferenceStore;
class WindowActivation;

// Owns the one onboarding window: builds it on first show at the stored step, brings it to the
// front, keeps the main window out of sight until onboarding is finished, keeps the hotkey demo
// and the practice capture in step with the window's focus and closing, and hands over to the
// main window's general settings when onboarding ends. Main thread.
class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr auto kWindowIdentifier = "onboarding-window";
    static constexpr auto kWindowWillClose = "Talvenor.onboardingWindowWillClose";

    struct Dependencies {
        PreferenceStore &shared;
        Clock &clock;
        WindowActivation &activation;
        std::function<bool()> isPermissionResetUnderWay;
        std::function<void(const QString &source)> refreshPermissions;
        std::function<bool()> reduceMotion = [] { return false; };
        OnboardingRootView::PageFactory makePage = {};
        std::function<void()> setRegularActivationPolicy;
        // Recomputes the policy: back to the status area unless a main window shows.
        std::function<void()> updateActivationPolicy;
        // Every window that is the main window (or bears the program's bare name) leaves the screen.
        std::function<void()> hideMainWindows;
        // The main window about to appear is spared the start-hidden setting, and opens on settings.
        std::function<void()> prepareMainWindowForSettings;
        std::function<void()> openMainWindowAfterOnboarding;
        // Posts "Talvenor.openGeneralSettingsTab".
        std::function<void()> postOpenGeneralSettingsTab;
        std::function<void()> resetHotkeyDemo = [] {};
        std::function<void(bool)> setHotkeyDemoFocused = [](bool) {};
        std::function<void()> stopPracticeCapture = [] {};
    };

    explicit OnboardingWindowController(Dependencies dependencies, QObject *parent = nullptr);
    ~OnboardingWindowController() override;

    void show();
    void openGeneralSettings();
    // Closes the window the way its close button does.
    void close();
    // The required permissions changed (not called for their first value).
    void handleRequiredPermissionsChanged(bool hasRequiredPermissions);

    QWidget *window() const;
    OnboardingRootView *rootView() const;
    bool isWindowVisible() const;
    bool isWindowActive() const;

    // Where a new window starts: the stored step while onboarding is unfinished, else the first
    // step, which is then stored.
    static OnboardingStep startStep(PreferenceStore &shared);

Q_SIGNALS:
    // "Talvenor.onboardingWindowWillClose": the window is closing; it is gone once this returns.
    void windowWillClose();

private:
    class Window;
    void createWindow();
    void windowDidBecomeKey();
    void windowDidResignKey();
    void handleWindowWillClose();

    Dependencies m_dependencies;
    QPointer<Window> m_window;
};

} // namespace talvenor
