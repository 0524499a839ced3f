#pragma once

#include "app/OnboardingGate.h"
#include "app/OnboardingHooks.h"
#include "hotkey/RecordingHotkeyTriggerReducer.h"
#include "hotkey/RecordingHotkeyTypes.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace talvenor {

struct AppState;
class CapsulePresenter;
class Clock;
class HotkeyKeycapFeedback;
class HotkeyService;
class PermissionManager;
class RecordingHotkeyInteractionSettings;
class RecordingSessionCoordinator;
class ResultPresenter;

// Decides where each press of the recording hotkey goes, and only that. It hears the hotkey
// service's signals and handles each event after the current one (never inside the listener's
// delivery), in this order:
//   permissions suspended, or no usable hotkey     → nothing (the keycaps are cleared)
//   onboarding records a new hotkey on the demo    → nothing (read when the key moved)
//   onboarding on screen, the demo page selected   → the demo
//   onboarding on screen, no practice selected     → nothing
//   onboarding on screen, a practice selected      → the practice, as a trigger action
//   otherwise                                      → the dictation: start, stop or cancel a take
// Onboarding is "on screen" while it is not complete or its window is visible. A start waits
// for onboarding (the gate) and, right after launch, briefly for the stored provider
// configuration. Main thread only.
class HotkeyRouter : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        HotkeyService &hotkeyService;
        PermissionManager &permissionManager;
        RecordingHotkeyInteractionSettings &interactionSettings;
        HotkeyKeycapFeedback &keycapFeedback;
        OnboardingHooks onboarding;
        OnboardingGate gate;
        // The dictation's controller; it owns the app state.
        RecordingSessionCoordinator &recordingCoordinator;
        // A press puts a shown result away from the capsule and the result panel; a press
        // without a speech route is reported to the capsule as a start refused.
        CapsulePresenter &capsule;
        ResultPresenter &results;
        // Whether the configured speech route can transcribe now, and whether it is switched off.
        std::function<bool()> isSpeechRouteAvailable;
        std::function<bool()> isTranscriptionRouteDisabled;
        // Times the patience for the provider configuration.
        Clock &clock;
        std::function<void(const QString &)> debugLog;
        // Whether the stored provider configuration has been read (from the keyring) yet, and
        // a way to hear once when it has: a press before that waits for it a short while. The
        // program wires both to its configuration store; a router built without one (the
        // tests') has its configuration in hand from the start, so nothing is ever waited for.
        std::function<bool()> isSpeechConfigurationLoaded = [] { return true; };
        std::function<void(QObject *context, std::function<void()> loaded)> whenSpeechConfigurationLoaded =
            [](QObject *, std::function<void()>) {};
    };

    // How long a press right after launch waits for the stored provider configuration.
    static constexpr std::chrono::milliseconds kConfigurationLoadPatience{1000};

    explicit HotkeyRouter(Dependencies dependencies, QObject *parent = nullptr);
    ~HotkeyRouter() override;

    void handleHotkeyEvent(RecordingHotkeyPhysicalEvent event);
    void startRecordingFromHotkey();
    // Forgets a press still waiting for the provider configuration (a permission reset).
    void abandonPendingStart();

    // The hotkey line of the debug log.
    static QString hotkeyLogLine(RecordingHotkeyPhysicalEvent event, RecordingHotkeyInteractionMode mode,
                                 RecordingHotkeyRecordingPhase phase, RecordingHotkeyAction action,
                                 const AppState &state);

Q_SIGNALS:
    // A press got past onboarding and the configuration and is about to start a take (or to say
    // on the capsule why it cannot).
    void takeStarting();

private:
    void forwardHotkeyEvent(RecordingHotkeyPhysicalEvent event);
    bool isOnboardingOnScreen() const;
    std::optional<RecordingHotkeyRecordingPhase> practiceRecordingPhase() const;
    RecordingHotkeyRecordingPhase dictationRecordingPhase() const;
    void handleDictationAction(RecordingHotkeyAction action);
    // Starts the take of a press once the provider configuration is known.
    void startRecordingWithConfiguration();
    void resumeStartAwaitingConfiguration(quint64 generation);

    Dependencies m_dependencies;
    RecordingHotkeyTriggerReducer m_triggerReducer;
    // A press that waits for the provider configuration; the hotkey's release in the meantime
    // is kept and replayed once the take has started.
    struct StartAwaitingConfiguration {
        quint64 generation = 0;
        bool isStopRequested = false;
    };
    std::optional<StartAwaitingConfiguration> m_startAwaitingConfiguration;
    quint64 m_startGeneration = 0;
};

} // namespace talvenor
