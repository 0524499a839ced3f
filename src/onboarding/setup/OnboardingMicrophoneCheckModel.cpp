/*
 * Turns the state of the running microphone check into what a page can show, and decides when that
 * check is restarted or left. A restart first refreshes the permissions and goes back to their
 * step if one is lacking. Phase changes of the check start or stop the wait for input, and its
 * timeout only sets a flag that the hint reads. Level changes are passed on by a signal of their
 * own, so they do not trigger a full update.
 */
#include "onboarding/setup/OnboardingMicrophoneCheckModel.h"

#include "audio/AudioInputDevice.h"
#include "audio/WhisperModeSettings.h"
#include "core/LanguageManager.h"
#include "onboarding/setup/MicrophoneCheck.h"
#include "overlay/WaveformSpectrumAnalysis.h"
#include "platform/Clock.h"
#include "screens/main/InputPermissionModel.h"

namespace talvenor {

// The timer and the last phase are initialized from m_dependencies, so that member has to stay
// declared before them.
OnboardingMicrophoneCheckModel::OnboardingMicrophoneCheckModel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_waitForInput(m_dependencies.clock.createTimer())
    , m_lastPhase(m_dependencies.check.phase())
{
    connect(m_waitForInput.get(), &ClockTimer::timedOut, this, [this] {
        m_hasWaitedForInput = true;
        Q_EMIT changed();
    });
    connect(&m_dependencies.check, &MicrophoneCheck::changed, this, &OnboardingMicrophoneCheckModel::checkChanged);
    connect(&m_dependencies.check, &MicrophoneCheck::levelChanged, this, &OnboardingMicrophoneCheckModel::levelChanged);
    // A change while the page is away needs no restart, because pageAppeared() makes one anyway.
    connect(&m_dependencies.whisperMode, &WhisperModeSettings::isEnabledChanged, this, [this] {
        if (m_isActive)
            restartMicrophoneCheck();
    });
}

// Defined here because the header only forward-declares ClockTimer, and unique_ptr needs the
// complete type to delete it.
OnboardingMicrophoneCheckModel::~OnboardingMicrophoneCheckModel() = default;

int OnboardingMicrophoneCheckModel::litSegmentCount() const
{
    return isListening() ? waveformSpectrum::levelStep(m_dependencies.check.level()) : 0;
}

bool OnboardingMicrophoneCheckModel::isListening() const
{
    return m_dependencies.check.phase() == OnboardingPracticePhase::monitoring;
}

bool OnboardingMicrophoneCheckModel::isFailed() const
{
    return m_dependencies.check.phase() == OnboardingPracticePhase::failed;
}

// Input first heard after nine seconds hides the hint again, although m_hasWaitedForInput stays
// true until the next phase change, restart or leave.
bool OnboardingMicrophoneCheckModel::showsNoInputHint() const
{
    return isListening() && !m_dependencies.check.hasDetectedInput() && m_hasWaitedForInput;
}

bool OnboardingMicrophoneCheckModel::showsRecoveryActions() const
{
    return showsNoInputHint() || isFailed();
}

bool OnboardingMicrophoneCheckModel::canContinue() const
{
    return isListening() && m_dependencies.check.hasDetectedInput();
}

// Does not look at the phase: without a message from the check it gives the generic text even when
// nothing failed, so visibility is decided by isFailed().
QString OnboardingMicrophoneCheckModel::failureText() const
{
    return m_dependencies.check.errorMessage().value_or(localizedString("onboarding.microphone.error"));
}

QString OnboardingMicrophoneCheckModel::headline() const
{
    const auto device = m_dependencies.check.activeDeviceName();
    if (isListening() && device)
        return localizedString("onboarding.microphone.current_input").arg(shownInputDeviceName(*device));
    return localizedString(isFailed() ? "onboarding.microphone.error" : "onboarding.microphone.connecting");
}

void OnboardingMicrophoneCheckModel::pageAppeared()
{
    // Set before the restart: if returnToPermissions hides the page at once, pageDisappeared()
    // must find it active.
    m_isActive = true;
    restartMicrophoneCheck();
}

// A second call does nothing, so a hide followed by destruction leaves the check once.
void OnboardingMicrophoneCheckModel::pageDisappeared()
{
    if (!m_isActive)
        return;
    m_isActive = false;
    m_waitForInput->stop();
    m_hasWaitedForInput = false;
    m_dependencies.check.leave();
}

void OnboardingMicrophoneCheckModel::restartMicrophoneCheck()
{
    InputPermissionModel &permissions = m_dependencies.permissions;
    permissions.refresh(QStringLiteral("microphone-step"));
    if (permissions.isSuspended() || !permissions.isMicrophoneGranted() || !permissions.isAccessibilityGranted()) {
        if (m_dependencies.returnToPermissions)
            m_dependencies.returnToPermissions();
        return;
    }
    m_dependencies.check.restart();
    // A restart that lands in the same phase still starts the silence wait over.
    phaseChanged();
}

// No restart is asked for here; it follows from isEnabledChanged, which also covers changes made
// elsewhere.
void OnboardingMicrophoneCheckModel::whisperModeChanged(bool enabled)
{
    if (enabled != m_dependencies.whisperMode.isEnabled())
        m_dependencies.whisperMode.setEnabled(enabled);
}

void OnboardingMicrophoneCheckModel::checkChanged()
{
    // A change within the same phase, such as input being detected, must not start the wait over.
    if (m_dependencies.check.phase() != m_lastPhase)
        phaseChanged();
    Q_EMIT changed();
}

// Only time spent in monitoring counts: a retry five seconds into listening moves the hint from
// second 8 to second 13 at the earliest.
void OnboardingMicrophoneCheckModel::phaseChanged()
{
    m_lastPhase = m_dependencies.check.phase();
    m_hasWaitedForInput = false;
    m_waitForInput->stop();
    if (m_lastPhase == OnboardingPracticePhase::monitoring)
        m_waitForInput->start(kNoInputHintDelay);
    Q_EMIT changed();
}

} // namespace talvenor
