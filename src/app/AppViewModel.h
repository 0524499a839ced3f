#pragma once

#include "app/StatusBarController.h"
#include "history/Recording.h"
#include "hotkey/RecordingHotkeyTriggerReducer.h"
#include "platform/ScreenLayout.h"
#include "session/AppState.h"
#include "session/RecordingSessionCoordinator.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>



namespace talvenor {

class CapsulePresenter;
class Clock;
class FloatingWidgetPanel;
class HistoryPopoverPanel;
class HotkeyKeycapFeedback;
class HotkeyService;
class PermissionManager;
class PreferenceStore;
class RecordingHotkeyInteractionSettings;
class StatusItem;
class ResultPresenter;
class ThemeGalleryPanel;
class ThemePackageLibrary;
class WarmUpHintPanel;

// What the hotkey path and the windows use of onboarding. The defaults describe a program
// whose onboarding screens are not on screen: no window, no demo, no practice. While
// `showWindow` is unset the program has no onboarding window at all: nothing waits for
// onboarding, and every route into the program leads to the main window.
struct OnboardingHooks {
    struct DemoState {
        bool isSelected = false;
        bool isEditingHotkey = false;
    };
    enum class PracticePhase { idle, starting, monitoring, recording, processing, ready, failed };

    std::function<bool()> isWindowVisible = [] { return false; };
    std::function<bool()> isWindowKey = [] { return false; };
    std::function<void()> showWindow = {};
    std::function<void()> closeWindow = [] {};
    std::function<DemoState()> demoState = [] { return DemoState{}; };
    std::function<void(bool)> demoSetFocused = [](bool) {};
    std::function<void(RecordingHotkeyPhysicalEvent, RecordingHotkeyInteractionMode, RecordingHotkeyKind)>
        demoHandleHotkeyEvent = [](RecordingHotkeyPhysicalEvent, RecordingHotkeyInteractionMode, RecordingHotkeyKind) {};
    std::function<bool()> isPracticeSelected = [] { return false; };
    std::function<PracticePhase()> practicePhase = [] { return PracticePhase::idle; };
    std::function<void(RecordingHotkeyAction)> practiceHandleHotkeyAction = [](RecordingHotkeyAction) {};
    std::function<void()> practiceStopCapture = [] {};
    // Lets the main window open over the onboarding window until it is closed again; unset: the
    // main window waits for onboarding, as always.
    std::function<void()> beginMainWindowVisit = {};
};

// The one root object: owns the dictation's long-lived services, turns hotkey events into
// recordings, keeps the status item, reacts to permission changes, activation and theme
// packages. Lives until the process ends. Main thread only.
class AppViewModel : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        PreferenceStore &shared;
        PreferenceStore &standard;
        PermissionManager &permissionManager;
        HotkeyService &hotkeyService;
        RecordingHotkeyInteractionSettings &interactionSettings;
        HotkeyKeycapFeedback &keycapFeedback;
        StatusItem &statusItem;
        // Times the warm-up's delay, the wait for the stored configuration and the warm-up hint.
        Clock &clock;
        // Reloaded when the editor reports a changed theme library.
        ThemePackageLibrary &themes;
        // Package files opened with the program; each goes to the gallery's install flow.
        std::function<QList<QUrl>()> takePendingThemePackageUrls;
        // Whether the configured speech route can transcribe now, and whether it is switched off.
        std::function<bool()> isSpeechRouteAvailable;
        std::function<bool()> isTranscriptionRouteDisabled;
        // The dictation's controller, made before the view model; it owns the app state.
        RecordingSessionCoordinator &recordingCoordinator;
        // What the dictation shows on the capsule and the result panel: a press puts both away
        // from a shown result, and a press without a speech route says so on the capsule.
        CapsulePresenter &capsule;
        ResultPresenter &results;
        std::function<bool()> isWhisperModeEnabled;
        std::function<void(bool)> setWhisperModeEnabled;
        // The main window of the scene, made when first needed.
        std::function<QWidget *()> makeMainWindow;
        std::function<void()> setRegularActivationPolicy;
        std::function<void()> quit;
        std::function<void(const QString &)> debugLog;
        OnboardingHooks onboarding = {};
        // Panels; null factories make the real ones.
        std::function<std::unique_ptr<HistoryPopoverPanel>()> makeHistoryPopoverPanel = {};
        // The gallery needs the theme library: there is no default, and no gallery without it.
        std::function<std::unique_ptr<ThemeGalleryPanel>()> makeThemeGalleryPanel = {};
        // Where the tab requests go (the main window listens).
        std::function<void(const QString &)> postTabRequest = [](const QString &) {};
        std::function<std::unique_ptr<FloatingWidgetPanel>()> makeFloatingWidgetPanel = {};
        std::function<std::unique_ptr<WarmUpHintPanel>()> makeWarmUpHintPanel = {};
        // The history rows, newest first.
        std::function<QList<Recording>()> recordings = [] { return QList<Recording>{}; };
        // Prepares a capture engine for the configured route; `completion` runs on the main
        // thread only when an engine really was prepared.
        std::function<void(std::function<void()> completion)> warmUp = [](std::function<void()>) {};
        // Where the screens are, for the status item's rectangle.
        std::function<ScreenLayout()> screens = &ScreenLayout::current;
        // Whether the stored provider configuration has been read (from the keyring) yet, and
        // a way to hear once when it has: a press before that waits for it a short while. The
        // program wires both to its configuration store; a view model built without one (the
        // tests') has its configuration in hand from the start, so nothing is ever waited for.
        std::function<bool()> isSpeechConfigurationLoaded = [] { return true; };
        std::function<void(QObject *context, std::function<void()> loaded)> whenSpeechConfigurationLoaded =
            [](QObject *, std::function<void()>) {};
    };

    static constexpr std::chrono::milliseconds kWarmUpDelay{350};
    // How long the capsule says that no speech route is set up.
    static constexpr double kRouteHintSeconds = 2.0;
    // How long a press right after launch waits for the stored provider configuration.
    static constexpr std::chrono::milliseconds kConfigurationLoadPatience{1000};

    explicit AppViewModel(Dependencies dependencies, QObject *parent = nullptr);
    ~AppViewModel() override;

    const AppState &state() const { return m_dependencies.recordingCoordinator.state(); }
    const QString &recordingDuration() const { return m_recordingDuration; }
    bool isWidgetVisible() const { return m_isWidgetVisible; }
    // The settings toggles and the status menu switch the widget through here.
    void setWidgetVisible(bool visible);

    void presentStartupWindowIfNeeded();
    void importPendingThemePackages();
    void handleThemeGalleryDidChange(const std::optional<QString> &themeID);
    void openHistoryTab();

    void setupFloatingWidget();
    void showFloatingWidget();
    void applyWidgetVisibility();
    void saveFloatingWidgetPosition(const QPointF &origin);
    void handleFloatingWidgetClick();
    void scheduleWarmUp();
    void showWarmUpHint();

    void handleHotkeyEvent(RecordingHotkeyPhysicalEvent event);
    void startRecordingFromHotkey();
    void prepareForPermissionReset();
    void handlePermissionInvalidated();

    void showMainWindow();
    // The External API tab, to set up a speech service; during onboarding the main window opens
    // over the onboarding window, which comes back when the main window is closed.
    void openSpeechSetup();
    QWidget *findMainWindow() const;
    void presentMainWindow(QWidget *window);
    void openDashboard();
    void openThemeGallery();

    RecordingSessionCoordinator &recordingCoordinator();
    HistoryPopoverPanel &historyPopoverPanel();
    FloatingWidgetPanel &floatingWidgetPanel();
    WarmUpHintPanel &warmUpHintPanel();
    ThemeGalleryPanel &themeGalleryPanel();
    StatusBarController &statusBarController();

    // The hotkey line of the debug log.
    static QString hotkeyLogLine(RecordingHotkeyPhysicalEvent event, RecordingHotkeyInteractionMode mode,
                                 RecordingHotkeyRecordingPhase phase, RecordingHotkeyAction action,
                                 const AppState &state);

Q_SIGNALS:
    void stateChanged(const talvenor::AppState &state);
    void recordingDurationChanged(const QString &duration);
    void isWidgetVisibleChanged(bool visible);

private:
    void bindHotkeyCallbacks();
    void forwardHotkeyEvent(RecordingHotkeyPhysicalEvent event);
    void handleListeningEligibility(bool canListen);
    // Completed, or not offered by this program (no onboarding window).
    bool isOnboardingCompleted() const;
    bool isOnboardingOnScreen() const;
    // The onboarding window, or the main window in its place while there is none.
    void openOnboarding();
    void runOnMainThread(std::function<void(AppViewModel &)> work);
    std::unique_ptr<StatusBarController> makeStatusBarController();
    void copyRecording(const Recording &recording);
    void editRecording(const Recording &recording);

    void handleStateChanged(const AppState &state);
    // Starts the take of a press once the provider configuration is known.
    void startRecordingWithConfiguration();
    void resumeStartAwaitingConfiguration(quint64 generation);

    Dependencies m_dependencies;
    QString m_recordingDuration = QStringLiteral("00:00");
    RecordingHotkeyTriggerReducer m_hotkeyTriggerReducer;
    // A press that waits for the provider configuration; the hotkey's release in the meantime
    // is kept and replayed once the take has started.
    struct StartAwaitingConfiguration {
        quint64 generation = 0;
        bool isStopRequested = false;
    };
    std::optional<StartAwaitingConfiguration> m_startAwaitingConfiguration;
    quint64 m_startGeneration = 0;
    bool m_isWidgetVisible = false;
    std::optional<bool> m_lastListeningEligibility;
    std::unique_ptr<HistoryPopoverPanel> m_historyPopoverPanel;
    std::unique_ptr<FloatingWidgetPanel> m_floatingWidgetPanel;
    std::unique_ptr<WarmUpHintPanel> m_warmUpHintPanel;
    std::unique_ptr<ThemeGalleryPanel> m_themeGalleryPanel;
    std::unique_ptr<StatusBarController> m_statusBarController;
    QPointer<QWidget> m_fallbackMainWindow;
};

} // namespace talvenor
