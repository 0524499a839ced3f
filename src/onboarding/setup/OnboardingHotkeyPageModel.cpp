/*
 * Decides when Continue may open and makes hotkey and mode changes clear the demo's progress, with
 * the demo's changed() forwarded as the model's own so that a mere demo reset still reaches the
 * page.
 */
#include "onboarding/setup/OnboardingHotkeyPageModel.h"

#include "hotkey/HotkeyConfigurationPolicy.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "onboarding/setup/OnboardingHotkeyDemoController.h"

namespace talvenor {

OnboardingHotkeyPageModel::OnboardingHotkeyPageModel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    connect(&m_dependencies.demo, &OnboardingHotkeyDemoController::changed, this, &OnboardingHotkeyPageModel::changed);
    connect(&m_dependencies.interaction, &RecordingHotkeyInteractionSettings::modeChanged, this,
            [this] { m_dependencies.demo.resetProgress(); });
}

bool OnboardingHotkeyPageModel::canContinue() const
{
    const OnboardingHotkeyDemoState &demo = m_dependencies.demo.state();
    return demo.hasCompleted && !demo.isEditingHotkey && !m_isRecordingHotkey
           && !HotkeyConfigurationPolicy::issue(m_dependencies.currentHotkey());
}

// Picking the mode already in use returns early, so a completed take isn't lost.
void OnboardingHotkeyPageModel::setInteractionMode(RecordingHotkeyInteractionMode mode)
{
    if (mode == m_dependencies.interaction.mode())
        return;
    m_dependencies.demo.resetProgress();
    m_dependencies.interaction.setMode(mode);
}

void OnboardingHotkeyPageModel::setRecordingHotkey(bool recording)
{
    m_dependencies.demo.setEditingHotkey(recording);
    m_dependencies.demo.stop();
    m_isRecordingHotkey = recording;
    // Needed after the demo's own signals, which arrive while m_isRecordingHotkey still has its
    // old value and canContinue() would be judged on that.
    Q_EMIT changed();
}

void OnboardingHotkeyPageModel::hotkeyRecorded(const HotkeyConfig &config)
{
    // Comes before the check, so a rejected hotkey also costs the completion; the early return
    // needs no signal because the reset has sent one.
    m_dependencies.demo.resetProgress();
    if (HotkeyConfigurationPolicy::issue(config))
        return;
    if (m_dependencies.clearKeycapFeedback)
        m_dependencies.clearKeycapFeedback();
    m_dependencies.saveHotkey(config);
    Q_EMIT changed();
}

void OnboardingHotkeyPageModel::resetToDefault()
{
    hotkeyRecorded(HotkeyConfig::defaultConfig());
}

void OnboardingHotkeyPageModel::currentHotkeyChanged()
{
    m_dependencies.demo.resetProgress();
}

} // namespace talvenor
