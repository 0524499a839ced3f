#pragma once

#include "app/AppViewModel.h"
#include "theme/ThemeDefinition.h"

#include <QObject>

#include <memory>

class QWidget;

namespace talvenor {

class ActivationPolicy;
class AppFocusRegistry;
class AudioDeviceManager;
class AudioFileReader;
class AudioInputDeviceMonitor;
class AudioInputDeviceRoutingService;
class AudioInputDeviceSettings;
class AudioRecorderPool;
class Bundle;
class ClipHotkeyDemoAudio;
class Clock;
class CloudServices;
class DictationSettings;
class HistoryStore;
class HotkeyKeycapFeedback;
class HotkeyService;
class InputPermissionModel;
class KeyboardLayout;
class LanguageManager;
class LaunchSettingsModel;
class LaunchSettingsService;
class LocalKeyEventInterceptor;
class MainWindowRequests;
class MotionPreferences;
class MultimodalConfigStore;
class OnboardingCoordinator;
class OnboardingHotkeyDemoController;
class OnboardingInputRouteMonitor;
class OnboardingPracticeCapsulePresentation;
class OnboardingPracticeService;
class OnboardingPracticeTakeProcessor;
class OnboardingWindowController;
class PermissionManager;
class PracticeMicrophoneCheck;
class PreferenceStore;
class PromptStore;
class RecorderPoolPracticeCaptureSource;
class RecordingHotkeyInteractionSettings;
class SystemSettingsLinks;
class ThemeEditorPreviewController;
class ThemeStore;
class WhisperModeSettings;
class WindowActivation;
enum class OnboardingStep;

// The guided first run, assembled in one place: the window with its pages, the hotkey page's
// simulated take, and the practice engine behind the hands-on pages (capture of takes on the
// dictation's recorder pool, their processing through the cloud side, the miniature capsule).
// Every part lives as long as the assembly; parts are made in dependency order and go in the
// reverse one. Main thread only.
class OnboardingAssembly : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Clock &clock;
        PreferenceStore &shared;
        const Bundle &bundle;
        LanguageManager &language;
        const MotionPreferences &motion;
        // The shell's services and the screens' models the first pages show.
        PermissionManager &permissions;
        InputPermissionModel &inputPermissions;
        LaunchSettingsModel &launchSettingsModel;
        LaunchSettingsService &launchSettings;
        ActivationPolicy &activation;
        MainWindowRequests &mainWindowRequests;
        SystemSettingsLinks &settingsLinks;
        // The hotkey page and the practice pages' instructions.
        HotkeyService &hotkeys;
        RecordingHotkeyInteractionSettings &interaction;
        HotkeyKeycapFeedback &keycaps;
        KeyboardLayout &keyboardLayout;
        LocalKeyEventInterceptor &keyInterceptor;
        // The hotkey recorder's click-outside anchor registers here.
        AppFocusRegistry &focusRegistry;
        AudioFileReader &audioFiles;
        // The microphone; without a sound server (no pool) there is no practice engine and the
        // microphone and practice steps show their titled pages.
        AudioRecorderPool *recorderPool;
        AudioInputDeviceSettings &audioSettings;
        AudioInputDeviceRoutingService &audioRouting;
        AudioDeviceManager &audioDevices;
        AudioInputDeviceMonitor &deviceMonitor;
        WhisperModeSettings &whisperMode;
        // What a practice take reads and where it goes.
        PromptStore &prompts;
        MultimodalConfigStore &configs;
        DictationSettings &dictationSettings;
        const CloudServices &cloud;
        // The usage statistics each practice take is counted in, through the history store, which
        // announces every change to the screens that show them.
        HistoryStore &history;
        // The theme library for the capsules the pages show; none when it could not be read.
        const ThemeStore *themes;
        ThemeDefinition builtInDefaultTheme;
    };

    explicit OnboardingAssembly(Dependencies dependencies, QObject *parent = nullptr);
    ~OnboardingAssembly() override;

    OnboardingWindowController &window() const { return *m_window; }
    // What the hotkey path of the view model sees of the window, the demo and the practice.
    OnboardingHooks viewModelHooks() const;

Q_SIGNALS:
    // Onboarding is complete and hands over to the main window.
    void mainWindowRequested();
    // A practice take found no service of that role and the user asked to set one up.
    void serviceSetupRequested(talvenor::ModelRole role);
    // The preferred microphone's route moved while a practice take ran.
    void practiceInputRouteChanged();

private:
    void createPractice();
    void createHotkeyDemo();
    void createWindow();
    QWidget *makePage(OnboardingStep step, OnboardingCoordinator &coordinator);
    QWidget *makePermissionsPage(OnboardingCoordinator &coordinator);
    QWidget *makeMicrophonePage(OnboardingCoordinator &coordinator);
    QWidget *makeHotkeyPage(OnboardingCoordinator &coordinator);
    QWidget *makePracticePage(OnboardingStep step, OnboardingCoordinator &coordinator);
    QWidget *makeCompletionPage(OnboardingCoordinator &coordinator);

    Dependencies m_dependencies;
    // The engine behind the hands-on pages; none without a sound server.
    std::unique_ptr<RecorderPoolPracticeCaptureSource> m_practiceCapture;
    std::unique_ptr<OnboardingPracticeCapsulePresentation> m_practiceCapsule;
    // A practice take's speech request and post-processing, and the preferred microphone's
    // route while a take runs.
    std::unique_ptr<OnboardingPracticeTakeProcessor> m_practiceProcessor;
    std::unique_ptr<OnboardingInputRouteMonitor> m_practiceRouteMonitor;
    std::unique_ptr<OnboardingPracticeService> m_practice;
    std::unique_ptr<PracticeMicrophoneCheck> m_microphoneCheck;
    // The hotkey page's simulated take: shared by the page, the window's focus reports and the
    // hotkey handler, so it outlives the window.
    std::unique_ptr<ThemeEditorPreviewController> m_hotkeyDemoPreview;
    std::unique_ptr<ClipHotkeyDemoAudio> m_hotkeyDemoAudio;
    std::unique_ptr<OnboardingHotkeyDemoController> m_hotkeyDemo;
    std::unique_ptr<WindowActivation> m_windowActivation;
    std::unique_ptr<OnboardingWindowController> m_window;
};

} // namespace talvenor
