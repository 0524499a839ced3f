/*
 * Turns physical hotkey events into recording actions. The service's signals enter
 * forwardHotkeyEvent(), which queues handleHotkeyEvent(); that updates the keycaps and passes the
 * event to the onboarding demo, the onboarding practice or the dictation. For the last two,
 * m_triggerReducer picks the action from the event, the mode, the key kind and the recording
 * phase. A dictation start that arrives before the speech configuration is loaded is parked in
 * m_startAwaitingConfiguration, where it counts as starting and absorbs stop and cancel until
 * resumeStartAwaitingConfiguration() carries it out.
 */
#include "app/HotkeyRouter.h"

#include "app/PermissionManager.h"
#include "dictation/presentation/CapsulePresenter.h"
#include "dictation/presentation/ResultPresenter.h"
#include "hotkey/HotkeyConfigurationPolicy.h"
#include "hotkey/HotkeyKeycapFeedback.h"
#include "hotkey/HotkeyService.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "platform/Clock.h"
#include "session/AppState.h"
#include "session/RecordingSessionCoordinator.h"

#include <QGuiApplication>
#include <QPointer>

namespace talvenor {

namespace {

QString caseName(RecordingHotkeyPhysicalEvent event)
{
    switch (event) {
    case RecordingHotkeyPhysicalEvent::down:
        return QStringLiteral("down");
    case RecordingHotkeyPhysicalEvent::up:
        return QStringLiteral("up");
    case RecordingHotkeyPhysicalEvent::usedAsModifier:
        return QStringLiteral("usedAsModifier");
    }
    return {};
}

QString caseName(RecordingHotkeyRecordingPhase phase)
{
    switch (phase) {
    case RecordingHotkeyRecordingPhase::idle:
        return QStringLiteral("idle");
    case RecordingHotkeyRecordingPhase::starting:
        return QStringLiteral("starting");
    case RecordingHotkeyRecordingPhase::active:
        return QStringLiteral("active");
    }
    return {};
}

QString caseName(RecordingHotkeyAction action)
{
    switch (action) {
    case RecordingHotkeyAction::none:
        return QStringLiteral("none");
    case RecordingHotkeyAction::start:
        return QStringLiteral("start");
    case RecordingHotkeyAction::stopAndTranscribe:
        return QStringLiteral("stopAndTranscribe");
    case RecordingHotkeyAction::cancel:
        return QStringLiteral("cancel");
    }
    return {};
}

} // namespace

HotkeyRouter::HotkeyRouter(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    HotkeyService &hotkeys = m_dependencies.hotkeyService;
    connect(&hotkeys, &HotkeyService::hotkeyPressed, this,
            [this] { forwardHotkeyEvent(RecordingHotkeyPhysicalEvent::down); });
    connect(&hotkeys, &HotkeyService::hotkeyReleased, this,
            [this] { forwardHotkeyEvent(RecordingHotkeyPhysicalEvent::up); });
    connect(&hotkeys, &HotkeyService::hotkeyCancelled, this,
            [this] { forwardHotkeyEvent(RecordingHotkeyPhysicalEvent::usedAsModifier); });
}

HotkeyRouter::~HotkeyRouter() = default;

// Only the hotkey-editing check happens at delivery. Configuration, mode and phase are read when
// the queued call runs, so they describe that later moment. The router is the call's context
// object, so a call still queued when it is destroyed is dropped.
void HotkeyRouter::forwardHotkeyEvent(RecordingHotkeyPhysicalEvent event)
{
    // Read now: while the onboarding page records a new hotkey, the old one must not act.
    const OnboardingHooks::DemoState demo = m_dependencies.onboarding.demoState();
    if (demo.isSelected && demo.isEditingHotkey)
        return;
    // After the listener's delivery: the handling may start a capture, show windows and log.
    QMetaObject::invokeMethod(this, [this, event] { handleHotkeyEvent(event); }, Qt::QueuedConnection);
}

QString HotkeyRouter::hotkeyLogLine(RecordingHotkeyPhysicalEvent event, RecordingHotkeyInteractionMode mode,
                                    RecordingHotkeyRecordingPhase phase, RecordingHotkeyAction action,
                                    const AppState &state)
{
    return QStringLiteral("[App] Hotkey event=") + caseName(event) + QStringLiteral(" mode=")
        + recordingHotkeyInteractionMode::rawValue(mode) + QStringLiteral(" phase=") + caseName(phase)
        + QStringLiteral(" action=") + caseName(action) + QStringLiteral(" state=") + state.logDescription();
}

// An uncompleted gate counts as onboarding even with its window hidden, so the hotkey cannot reach
// the dictation until the gate is completed. Reopening the window later takes the hotkey away from
// the dictation again.
bool HotkeyRouter::isOnboardingOnScreen() const
{
    return !m_dependencies.gate.isCompleted() || m_dependencies.onboarding.isWindowVisible();
}

std::optional<RecordingHotkeyRecordingPhase> HotkeyRouter::practiceRecordingPhase() const
{
    switch (m_dependencies.onboarding.practicePhase()) {
    case OnboardingPracticePhase::starting:
        return RecordingHotkeyRecordingPhase::starting;
    case OnboardingPracticePhase::recording:
        return RecordingHotkeyRecordingPhase::active;
    case OnboardingPracticePhase::idle:
    case OnboardingPracticePhase::monitoring:
    case OnboardingPracticePhase::processing:
    case OnboardingPracticePhase::ready:
    case OnboardingPracticePhase::failed:
        break;
    }
    // The practice has no take under way: the dictation's phase stands in, as it always has.
    return std::nullopt;
}

RecordingHotkeyRecordingPhase HotkeyRouter::dictationRecordingPhase() const
{
    const RecordingSessionCoordinator &coordinator = m_dependencies.recordingCoordinator;
    // The pending attempt is tested before the recorder, so a start that already has a recorder
    // still reports starting. A parked start does too; otherwise the release of a held key would
    // be judged against idle.
    if (coordinator.recordingStartLifecycle().pendingAttemptID || m_startAwaitingConfiguration)
        return RecordingHotkeyRecordingPhase::starting;
    if (coordinator.hasAudioRecorder())
        return RecordingHotkeyRecordingPhase::active;
    return RecordingHotkeyRecordingPhase::idle;
}

void HotkeyRouter::handleHotkeyEvent(RecordingHotkeyPhysicalEvent event)
{
    HotkeyKeycapFeedback &keycaps = m_dependencies.keycapFeedback;
    const HotkeyConfig config = m_dependencies.hotkeyService.currentConfig();
    // This return comes before the keycap update and the reducer, so the event has no other
    // effect. Keycaps lit earlier are cleared here because their release would also end at this
    // check while the condition lasts.
    if (m_dependencies.permissionManager.isSuspended() || HotkeyConfigurationPolicy::issue(config)) {
        keycaps.clear();
        keycaps.removeCaptureReleaseMonitor();
        return;
    }
    keycaps.update(event, config);

    const OnboardingHooks &onboarding = m_dependencies.onboarding;
    const RecordingHotkeyInteractionMode mode = m_dependencies.interactionSettings.mode();
    const RecordingHotkeyKind kind = recordingHotkeyKind(config);
    if (isOnboardingOnScreen()) {
        if (onboarding.demoState().isSelected) {
            // The focus is refreshed first so that the demo handles the event with the current
            // window state. It receives the raw event, not a reduced action.
            onboarding.demoSetFocused(QGuiApplication::applicationState() == Qt::ApplicationActive
                                      && onboarding.isWindowActive());
            onboarding.demoHandleHotkeyEvent(event, mode, kind);
            return;
        }
        // On any other onboarding page the event is swallowed; it does not fall through to the
        // dictation.
        if (!onboarding.isPracticeSelected())
            return;
        // A practice that is recording yields active whatever the dictation does; a practice at
        // ready yields the dictation's phase, for example idle when nothing is being recorded.
        const RecordingHotkeyRecordingPhase phase = practiceRecordingPhase().value_or(dictationRecordingPhase());
        onboarding.practiceHandleHotkeyAction(m_triggerReducer.reduce(event, mode, kind, phase));
        return;
    }

    const RecordingHotkeyRecordingPhase phase = dictationRecordingPhase();
    const RecordingHotkeyAction action = m_triggerReducer.reduce(event, mode, kind, phase);
    // Logged before the action runs, so the phase and state in the line are those the decision was
    // based on.
    m_dependencies.debugLog(hotkeyLogLine(event, mode, phase, action, m_dependencies.recordingCoordinator.state()));
    handleDictationAction(action);
}

void HotkeyRouter::handleDictationAction(RecordingHotkeyAction action)
{
    RecordingSessionCoordinator &coordinator = m_dependencies.recordingCoordinator;
    switch (action) {
    case RecordingHotkeyAction::start:
        startRecordingFromHotkey();
        break;
    case RecordingHotkeyAction::stopAndTranscribe:
        // A parked start has not reached the coordinator yet, so the stop is only noted on it and
        // replayed after the start.
        if (m_startAwaitingConfiguration)
            m_startAwaitingConfiguration->isStopRequested = true;
        else
            coordinator.stopRecording();
        break;
    case RecordingHotkeyAction::cancel:
        // Dropping the parked start is enough to cancel it: the callbacks still registered find
        // nothing to resume.
        if (m_startAwaitingConfiguration)
            m_startAwaitingConfiguration.reset();
        else
            coordinator.cancelForComboKey();
        break;
    case RecordingHotkeyAction::none:
        break;
    }
}

void HotkeyRouter::startRecordingFromHotkey()
{
    if (!m_dependencies.gate.admits())
        return;
    const RecordingSessionCoordinator &coordinator = m_dependencies.recordingCoordinator;
    // A start that is pending, recording or parked makes this call do nothing, so at most one
    // start is parked at a time.
    if (coordinator.recordingStartLifecycle().pendingAttemptID || coordinator.hasAudioRecorder()
        || m_startAwaitingConfiguration)
        return;
    if (m_dependencies.isSpeechConfigurationLoaded()) {
        startRecordingWithConfiguration();
        return;
    }
    // Right after launch the stored providers may still be on their way from the keyring; the
    // starting configuration (switched off) would only show a hint that is not true.
    const quint64 generation = ++m_startGeneration;
    // This has to be in place before the callbacks are registered: if resume were run at once, it
    // would otherwise find no parked start and the press would be lost.
    m_startAwaitingConfiguration = StartAwaitingConfiguration{.generation = generation};
    m_dependencies.debugLog(QStringLiteral("[App] Recording start waits for the provider configuration"));
    QPointer<HotkeyRouter> self(this);
    const auto resume = [self, generation] {
        if (self)
            self->resumeStartAwaitingConfiguration(generation);
    };
    m_dependencies.whenSpeechConfigurationLoaded(this, resume);
    // This bounds the wait. When the time runs out first, the start goes ahead with whatever
    // configuration is there, and startRecordingWithConfiguration() either records or shows a
    // refusal.
    m_dependencies.clock.singleShot(kConfigurationLoadPatience, this, resume);
}

void HotkeyRouter::abandonPendingStart()
{
    m_startAwaitingConfiguration.reset();
}

void HotkeyRouter::resumeStartAwaitingConfiguration(quint64 generation)
{
    // Both the load callback and the timer call this, and the first one consumes the parked start.
    // The generation stops a late callback from resuming a newer one: if start 1 is cancelled and
    // start 2 parked, the timer of 1 finds 2 and returns.
    if (!m_startAwaitingConfiguration || m_startAwaitingConfiguration->generation != generation)
        return;
    // The flag is copied because the reset destroys it, and the reset precedes the start so that
    // the phase no longer reports a parked start while recording begins.
    const bool isStopRequested = m_startAwaitingConfiguration->isStopRequested;
    m_startAwaitingConfiguration.reset();
    startRecordingWithConfiguration();
    // A hold released while the configuration loaded: the coordinator defers the stop until
    // the capture is ready, as with any release during start-up.
    RecordingSessionCoordinator &coordinator = m_dependencies.recordingCoordinator;
    // The start may have been refused, in which case there is no take to stop.
    if (isStopRequested && (coordinator.recordingStartLifecycle().pendingAttemptID || coordinator.hasAudioRecorder()))
        coordinator.stopRecording();
}

void HotkeyRouter::startRecordingWithConfiguration()
{
    RecordingSessionCoordinator &coordinator = m_dependencies.recordingCoordinator;
    // Both presenters are told about the shown result before the coordinator leaves it, and all of
    // this precedes the new take.
    if (coordinator.state().kind == AppState::Kind::showingResult) {
        m_dependencies.results.presentShownResultLeft();
        m_dependencies.capsule.presentShownResultLeft();
        coordinator.leaveShownResult();
    }
    // Emitted before the route is checked, so listeners also hear it for a start that is then
    // refused.
    Q_EMIT takeStarting();
    if (m_dependencies.isSpeechRouteAvailable()) {
        coordinator.startRecording();
        return;
    }
    m_dependencies.capsule.presentStartRefused(m_dependencies.isTranscriptionRouteDisabled()
                                                   ? StartRefusal::speechRouteDisabled
                                                   : StartRefusal::noSpeechRoute);
}

} // namespace talvenor
