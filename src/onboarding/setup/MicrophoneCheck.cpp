/*
 * Presents the practice service as a microphone check. It keeps no state of its own: getters read
 * the service at the moment of the call and the service's signals are passed on, so the service
 * must outlive this object.
 */
#include "onboarding/setup/MicrophoneCheck.h"

#include "onboarding/practice/OnboardingPracticeService.h"

namespace talvenor {

PracticeMicrophoneCheck::PracticeMicrophoneCheck(OnboardingPracticeService &practice, QObject *parent)
    : MicrophoneCheck(parent)
    , m_practice(practice)
{
    connect(&m_practice, &OnboardingPracticeService::changed, this, &MicrophoneCheck::changed);
    connect(&m_practice, &OnboardingPracticeService::levelChanged, this, &MicrophoneCheck::levelChanged);
}

OnboardingPracticePhase PracticeMicrophoneCheck::phase() const
{
    return m_practice.phase();
}

float PracticeMicrophoneCheck::level() const
{
    return m_practice.level();
}

bool PracticeMicrophoneCheck::hasDetectedInput() const
{
    return m_practice.hasDetectedInput();
}

std::optional<QString> PracticeMicrophoneCheck::activeDeviceName() const
{
    return m_practice.activeDeviceName();
}

std::optional<QString> PracticeMicrophoneCheck::errorMessage() const
{
    return m_practice.errorMessage();
}

void PracticeMicrophoneCheck::restart()
{
    // With no kind selected there is no practice page's mode to leave, so only a capture that is
    // not idle has to be stopped. Either branch runs before startCapture, so the new check does
    // not begin on top of the old capture.
    if (!m_practice.selectedKind()) {
        if (m_practice.phase() != OnboardingPracticePhase::idle)
            m_practice.stopCapture();
    } else {
        // Leaves the practice page's mode, stopping its capture and progress.
        m_practice.selectKind(std::nullopt);
    }
    m_practice.startCapture(true);
}

void PracticeMicrophoneCheck::leave()
{
    m_practice.leaveMicrophoneCheck();
}

} // namespace talvenor
