#pragma once

#include "app/OnboardingGate.h"
#include "app/OnboardingHooks.h"
#include "app/StatusBarController.h"
#include "history/Recording.h"
#include "platform/ScreenLayout.h"
#include "providers/ProviderKinds.h"
#include "session/AppState.h"
#include "session/RecordingSessionCoordinator.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class CapsulePresenter;
class Clock;
class FloatingWidgetPanel;
class HistoryPopoverPanel;
class HotkeyRouter;
class HotkeyService;
class PermissionManager;
class PreferenceStore;
class StatusItem;
class ThemeGalleryAccess;
class WarmUpHintPanel;

// The shell's view model: opens the program's windows (each route behind the onboarding gate),
// runs the floating widget with its history popover and the warm-up hint, keeps the status
// item, starts and stops the hotkey listener as permissions allow and reacts to activation.
// Where a hotkey press goes is the hotkey router's; the theme gallery's ways in are its own. Lives until the process
// ends. Main thread only.
class AppViewModel : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        PreferenceStore &shared;
        PreferenceStore &standard;
        PermissionManager &permissionManager;
        // Started and stopped as the permissions allow; its lost permission is refreshed here.
        HotkeyService &hotkeyService;
        // Decides where the hotkey's presses go; a press that starts a take closes the popover.
        HotkeyRouter &hotkeyRouter;
        StatusItem &statusItem;
        // The status menu's entry opens the gallery through it.
        ThemeGalleryAccess &themeGallery;
        // The dictation's controller, made before the view model; it owns the app state.
        RecordingSessionCoordinator &recordingCoordinator;
        // The history tab puts the capsule away before it opens.
        CapsulePresenter &capsule;
        std::function<bool()> isWhisperModeEnabled;
        std::function<void(bool)> setWhisperModeEnabled;
        // The main window of the scene, made when first needed.
        std::function<QWidget *()> makeMainWindow;
        std::function<void()> setRegularActivationPolicy;
        std::function<void()> quit;
        // Times the warm-up's delay and the warm-up hint.
        Clock &clock;
        OnboardingHooks onboarding = {};
        // The floating panels, each made when first needed.
        std::function<std::unique_ptr<HistoryPopoverPanel>()> makeHistoryPopoverPanel;
        // Where the tab requests go (the main window listens).
        std::function<void(const QString &)> postTabRequest = [](const QString &) {};
        // The External API tab at the card of that role (the main window listens).
        std::function<void(ModelRole)> postServiceSetupRequest = [](ModelRole) {}; // the root fills it
        std::function<std::unique_ptr<FloatingWidgetPanel>()> makeFloatingWidgetPanel;
        std::function<std::unique_ptr<WarmUpHintPanel>()> makeWarmUpHintPanel;
        // The history rows, newest first.
        std::function<QList<Recording>()> recordings = [] { return QList<Recording>{}; };
        // Prepares a capture engine for the configured route; `completion` runs on the main
        // thread only when an engine really was prepared.
        std::function<void(std::function<void()> completion)> warmUp = [](std::function<void()>) {};
        // Whether a dictation could be recognised now; without a speech service the warm-up
        // bubble says that one is missing instead of "ready". Unset: a service is taken to exist.
        std::function<bool()> isSpeechRouteAvailable = {};
        // Where the screens are, for the status item's rectangle.
        std::function<ScreenLayout()> screens = &ScreenLayout::current;
    };

    static constexpr std::chrono::milliseconds kWarmUpDelay{350};

    explicit AppViewModel(Dependencies dependencies, QObject *parent = nullptr);
    ~AppViewModel() override;

    const AppState &state() const { return m_dependencies.recordingCoordinator.state(); }
    const QString &recordingDuration() const { return m_recordingDuration; }
    bool isWidgetVisible() const { return m_isWidgetVisible; }
    // The settings toggles and the status menu switch the widget through here.
    void setWidgetVisible(bool visible);

    void presentStartupWindowIfNeeded();
    void openHistoryTab();

    void setupFloatingWidget();
    void showFloatingWidget();
    void applyWidgetVisibility();
    void saveFloatingWidgetPosition(const QPointF &origin);
    void handleFloatingWidgetClick();
    void scheduleWarmUp();
    void showWarmUpHint();

    void prepareForPermissionReset();
    void handlePermissionInvalidated();

    void showMainWindow();
    // The External API tab at the card of `role`, to set that service up; during onboarding the
    // main window opens over the onboarding window, which comes back when the main window is
    // closed.
    void openServiceSetup(ModelRole role);
    QWidget *findMainWindow() const;
    void presentMainWindow(QWidget *window);
    void openDashboard();
    void openThemeGallery();

    RecordingSessionCoordinator &recordingCoordinator();
    HistoryPopoverPanel &historyPopoverPanel();
    FloatingWidgetPanel &floatingWidgetPanel();
    WarmUpHintPanel &warmUpHintPanel();
    StatusBarController &statusBarController();

Q_SIGNALS:
    void stateChanged(const talvenor::AppState &state);
    void recordingDurationChanged(const QString &duration);
    void isWidgetVisibleChanged(bool visible);

private:
    void handleListeningEligibility(bool canListen);
    // The onboarding window, or the main window in its place while there is none.
    void openOnboarding();
    void runOnMainThread(std::function<void(AppViewModel &)> work);
    std::unique_ptr<StatusBarController> makeStatusBarController();
    void copyRecording(const Recording &recording);
    void editRecording(const Recording &recording);

    void handleStateChanged(const AppState &state);

    Dependencies m_dependencies;
    // Every route into the program passes it first.
    OnboardingGate m_onboardingGate;
    QString m_recordingDuration = QStringLiteral("00:00");
    bool m_isWidgetVisible = false;
    std::optional<bool> m_lastListeningEligibility;
    std::unique_ptr<HistoryPopoverPanel> m_historyPopoverPanel;
    std::unique_ptr<FloatingWidgetPanel> m_floatingWidgetPanel;
    std::unique_ptr<WarmUpHintPanel> m_warmUpHintPanel;
    std::unique_ptr<StatusBarController> m_statusBarController;
    QPointer<QWidget> m_fallbackMainWindow;
};

} // namespace talvenor
