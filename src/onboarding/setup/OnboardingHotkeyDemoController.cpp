/*
 * Plays a pretend dictation as a phase machine that goes from idle through recording, processing,
 * retiring and revealing back to idle. handleKey() passes key events to the reducer and acts on
 * its answer; once a take ends, one timer carries it on, with m_timerStage telling
 * phaseTimerFired() what a firing means. clearRun() wipes the run's data while stop() halts the
 * timer, the clip and the capsule, so breaking off a take needs both.
 */
#include "onboarding/setup/OnboardingHotkeyDemoController.h"

#include "core/LanguageManager.h"

#include <algorithm>
#include <cmath>

namespace talvenor {

using DemoPhase = OnboardingHotkeyDemoState::Phase;

std::optional<QString> OnboardingHotkeyDemoState::actionLabelKey(RecordingHotkeyInteractionMode mode) const
{
    if (!isSelected || isEditingHotkey)
        return std::nullopt;
    switch (phase) {
    case Phase::idle:
        // Idle after a finished take gives no waiting prompt while the completion feedback is on;
        // restart() clears it and the prompt returns.
        if (hasCompletionFeedback)
            return std::nullopt;
        return QStringLiteral("onboarding.hotkey.action.waiting");
    case Phase::recording:
        return mode == RecordingHotkeyInteractionMode::hold ? QStringLiteral("onboarding.hotkey.action.release")
                                                            : QStringLiteral("onboarding.hotkey.action.click_again");
    case Phase::processing: // the take has ended: the capsule shows the transcription
    case Phase::retiring:
    case Phase::revealing:
        return std::nullopt;
    }
    return std::nullopt;
}

int hotkeyDemoShownSeconds(double duration)
{
    // Written as a negation so that NaN, like zero and negatives, gives 0 instead of reaching
    // lround. A take of 2.5 s shows 3, one of 0.4 s shows 0.
    if (!(duration > 0))
        return 0;
    return int(std::lround(duration));
}

OnboardingHotkeyDemoController::OnboardingHotkeyDemoController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_timer(m_dependencies.clock.createTimer())
{
    connect(m_timer.get(), &ClockTimer::timedOut, this, &OnboardingHotkeyDemoController::phaseTimerFired);
}

OnboardingHotkeyDemoController::~OnboardingHotkeyDemoController() = default;

// Leaves the phase, the completion flags and the error message untouched. It emits changed()
// itself, so callers that set more afterwards emit again.
void OnboardingHotkeyDemoController::stop()
{
    if (m_dependencies.clearKeycapFeedback)
        m_dependencies.clearKeycapFeedback();
    m_timer->stop();
    m_dependencies.audio.stopPreview();
    m_capsule.isVisible = false;
    Q_EMIT changed();
}

// Both completion flags survive, so a take broken off by a loss of focus doesn't undo an earlier
// success.
void OnboardingHotkeyDemoController::clearRun()
{
    m_state.phase = DemoPhase::idle;
    m_state.isKeyPressed = false;
    m_state.duration = 0;
    m_state.generation = QUuid::createUuid();
    m_state.reducer = {};
    m_state.startedAt.reset();
}

void OnboardingHotkeyDemoController::activate(bool focused, bool reduceMotion)
{
    stop();
    clearRun();
    m_state.hasCompleted = false;
    m_state.hasCompletionFeedback = false;
    m_state.isSelected = true;
    m_state.isFocused = focused;
    m_state.isEditingHotkey = false;
    m_reduceMotion = reduceMotion;
    m_errorMessage.reset();
    Q_EMIT changed();
}

void OnboardingHotkeyDemoController::reset()
{
    stop();
    clearRun();
    m_state.hasCompleted = false;
    m_state.hasCompletionFeedback = false;
    m_state.isSelected = false;
    m_state.isFocused = false;
    m_state.isEditingHotkey = false;
    Q_EMIT changed();
}

// Unlike reset(), keeps isSelected and isFocused, so a new take can follow without another
// activate().
void OnboardingHotkeyDemoController::resetProgress()
{
    clearRun();
    m_state.hasCompleted = false;
    m_state.hasCompletionFeedback = false;
    stop();
    m_errorMessage.reset();
    Q_EMIT changed();
}

void OnboardingHotkeyDemoController::setFocused(bool focused)
{
    m_state.isFocused = focused;
    if (!focused) {
        clearRun();
        stop();
    }
    Q_EMIT changed();
}

void OnboardingHotkeyDemoController::setEditingHotkey(bool editing)
{
    m_state.isEditingHotkey = editing;
    if (editing) {
        clearRun();
        stop();
    }
    Q_EMIT changed();
}

// Takes effect only when the phase is idle and the success feedback is on. hasCompleted is kept,
// so trying again doesn't withdraw the earlier completion.
void OnboardingHotkeyDemoController::restart()
{
    if (!m_state.isSelected || m_state.isEditingHotkey || m_state.phase != DemoPhase::idle
        || !m_state.hasCompletionFeedback)
        return;
    clearRun();
    m_state.hasCompletionFeedback = false;
    stop();
    m_errorMessage.reset();
    Q_EMIT changed();
}

void OnboardingHotkeyDemoController::handleKey(RecordingHotkeyPhysicalEvent event, RecordingHotkeyInteractionMode mode,
                                               RecordingHotkeyKind kind)
{
    const MonotonicTime now = m_dependencies.clock.monotonicNow();
    // Keys are dropped from the end of a take until revealing is over, so a press can't start a
    // second take under the running timer.
    if (!m_state.isSelected || !m_state.isFocused || m_state.isEditingHotkey
        || (m_state.phase != DemoPhase::idle && m_state.phase != DemoPhase::recording))
        return;
    m_state.isKeyPressed = event == RecordingHotkeyPhysicalEvent::down;
    const auto recordingPhase = m_state.phase == DemoPhase::recording ? RecordingHotkeyRecordingPhase::active
                                                                      : RecordingHotkeyRecordingPhase::idle;
    switch (m_state.reducer.reduce(event, mode, kind, recordingPhase)) {
    case RecordingHotkeyAction::start:
        m_state.generation = QUuid::createUuid();
        m_state.startedAt = now;
        m_state.phase = DemoPhase::recording;
        m_errorMessage.reset();
        // The phase is already recording when the clip fails to start, so the run is rolled back
        // to idle. The message outlasts that rollback because stop() and clearRun() don't touch
        // it.
        if (!m_dependencies.audio.startPreview()) {
            clearRun();
            stop();
            m_errorMessage = localizedString("onboarding.hotkey.demo_error");
            break;
        }
        m_capsule.isTranscribing = false;
        m_capsule.transcriptionProgress = 0;
        m_capsule.isVisible = true;
        break;
    case RecordingHotkeyAction::stopAndTranscribe: {
        const auto held = m_state.startedAt ? now - *m_state.startedAt : MonotonicTime::duration::zero();
        m_state.duration = std::max(0.0, std::chrono::duration<double>(held).count());
        m_state.phase = DemoPhase::processing;
        m_dependencies.audio.stopPreview();
        m_capsule.isTranscribing = true;
        m_capsule.audioDuration = m_state.duration;
        startPhaseTimer();
        break;
    }
    case RecordingHotkeyAction::cancel:
        clearRun();
        stop();
        break;
    case RecordingHotkeyAction::none:
        break;
    }
    Q_EMIT changed();
}

void OnboardingHotkeyDemoController::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    // Turning reduced motion on skips the delays still ahead in these two phases. During
    // processing nothing is cut short: the retire stage reads m_reduceMotion when it comes.
    if (reduceMotion && (m_state.phase == DemoPhase::retiring || m_state.phase == DemoPhase::revealing)) {
        m_timer->stop();
        finishImmediately();
    }
    Q_EMIT changed();
}

void OnboardingHotkeyDemoController::startPhaseTimer()
{
    m_capsule.transcriptionProgress = 0;
    m_progressCounter = 0;
    m_timerStage = TimerStage::progress;
    m_timer->start(kProgressStep);
}

// The timer belongs to the current run: every reset of the run stops it, so a firing always
// acts on the run it was started for.
void OnboardingHotkeyDemoController::phaseTimerFired()
{
    const QUuid generation = m_state.generation;
    switch (m_timerStage) {
    case TimerStage::progress:
        // Twelve firings fill the bar and the thirteenth lands here, so 13 x 110 ms = 1430 ms pass
        // before the retire delay starts. Nothing visible has changed, hence no changed().
        if (m_progressCounter == kProgressSteps) {
            m_timerStage = TimerStage::retire;
            m_timer->start(kRetireDelay);
            return;
        }
        ++m_progressCounter;
        // After 3 firings this is 3 / 12 = 0.25; without the cast, integer division would give 0
        // until the twelfth.
        m_capsule.transcriptionProgress = double(m_progressCounter) / kProgressSteps;
        m_timer->start(kProgressStep);
        break;
    case TimerStage::retire:
        if (m_state.phase == DemoPhase::processing) {
            m_state.phase = DemoPhase::retiring;
            m_state.isKeyPressed = false;
        }
        m_capsule.isVisible = false;
        if (m_reduceMotion) {
            finishImmediately();
        } else {
            m_timerStage = TimerStage::reveal;
            m_timer->start(kRevealDelay);
        }
        break;
    case TimerStage::reveal:
        // Success is recorded here, nominally 1430 + 250 + 250 = 1930 ms after the take ended;
        // settling adds 200 ms before keys count again.
        finishProcessingPhase(generation);
        m_timerStage = TimerStage::settle;
        m_timer->start(kSettleDelay);
        break;
    case TimerStage::settle:
        if (m_state.phase == DemoPhase::revealing)
            m_state.phase = DemoPhase::idle;
        break;
    }
    Q_EMIT changed();
}

void OnboardingHotkeyDemoController::finishProcessingPhase(const QUuid &generation)
{
    // Only a retiring run of the same generation may complete, so a call from finishImmediately()
    // while already revealing has no effect.
    if (m_state.generation != generation || m_state.phase != DemoPhase::retiring)
        return;
    m_state.phase = DemoPhase::revealing;
    m_state.isKeyPressed = false;
    m_state.hasCompleted = true;
    m_state.hasCompletionFeedback = true;
    m_state.reducer = {};
}

// Goes from retiring through revealing to idle with no signal in between; the callers emit
// changed() afterwards, so listeners see just the end result.
void OnboardingHotkeyDemoController::finishImmediately()
{
    m_capsule.isVisible = false;
    finishProcessingPhase(m_state.generation);
    if (m_state.phase == DemoPhase::revealing)
        m_state.phase = DemoPhase::idle;
}

} // namespace talvenor
