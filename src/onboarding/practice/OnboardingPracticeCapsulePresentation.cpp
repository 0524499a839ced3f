/*
 * Drives a small recording capsule through the phases of a practice take. prepareRecording has to
 * come first: it creates the spectrum driver that takes in audio blocks, and apply treats a
 * missing driver as no take at all. While recording, a repeating timer calls tick, which moves one
 * spectrum frame from the driver to the level provider. Processing stops the timer and changes the
 * look; the other phases, apart from starting, clear everything through reset.
 */
#include "onboarding/practice/OnboardingPracticeCapsulePresentation.h"

#include "overlay/WaveformSpectrumDriver.h"
#include "platform/Clock.h"


namespace talvenor {

OnboardingPracticeCapsulePresentation::OnboardingPracticeCapsulePresentation(Dependencies dependencies,
                                                                             QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_overlay(OverlayStateProvider::ThemeSource{
          .builtInDefault = m_dependencies.builtInDefaultTheme,
          .selected = [selected = m_dependencies.selectedTheme] { return selected().definition; }})
    , m_record(m_dependencies.selectedTheme())
{
    // The miniature's own visibility governs whether it shows; its capsule content always draws.
    m_overlay.setContent(capsuleOverlayContent({.kind = CapsuleLook::Kind::recording}));
}

OnboardingPracticeCapsulePresentation::~OnboardingPracticeCapsulePresentation() = default;

OnboardingPracticeCapsulePresentation::SampleHandler OnboardingPracticeCapsulePresentation::prepareRecording(bool whisperMode)
{
    // Ends whatever the previous take left, so its timer and driver are gone before the theme and
    // content change.
    reset();
    m_record = m_dependencies.selectedTheme();
    Q_EMIT recordChanged();
    m_overlay.setTheme(m_record.definition);
    // A plain recording: no queue and no microphone indicator in the miniature.
    m_overlay.setContent(capsuleOverlayContent({.kind = CapsuleLook::Kind::recording}));
    m_overlay.setTranscriptionProgress(0);
    m_spectrum = std::make_shared<WaveformSpectrumDriver>(whisperMode ? WaveformSpectrumConfig::whisper()
                                                                      : WaveformSpectrumConfig::standard());
    // The handler holds the driver weakly, so it does not prolong the take: once reset drops
    // m_spectrum, a block that still arrives finds nothing to lock and is ignored.
    return [driver = std::weak_ptr<WaveformSpectrumDriver>(m_spectrum)](std::span<const float> block) {
        if (const auto spectrum = driver.lock())
            spectrum->ingest(block);
    };
}

void OnboardingPracticeCapsulePresentation::apply(OnboardingPracticePhase phase)
{
    if (!m_spectrum) {
        reset();
        return;
    }
    switch (phase) {
    // The capsule stays as prepareRecording left it, hidden but with its driver ready; a reset
    // here would lose that driver.
    case OnboardingPracticePhase::starting:
        return;
    case OnboardingPracticePhase::recording:
        m_overlay.setContent(capsuleOverlayContent({.kind = CapsuleLook::Kind::recording}));
        setVisible(true);
        m_audioLevel.isPublishingEnabled = true;
        // A repeated recording phase keeps the running timer instead of creating and connecting a
        // second one.
        if (!m_timer) {
            m_timer = m_dependencies.clock.createTimer(this);
            connect(m_timer.get(), &ClockTimer::timedOut, this, &OnboardingPracticeCapsulePresentation::tick);
            m_timer->start(kRefreshInterval, ClockTimer::Mode::Repeating);
        }
        return;
    case OnboardingPracticePhase::processing:
        stopTimer();
        m_overlay.setContent(capsuleOverlayContent({.kind = CapsuleLook::Kind::transcribing}));
        // The silent frame has to go out before publishing is switched off, or the last loud frame
        // would remain in the provider during processing.
        if (m_audioLevel.isPublishingEnabled)
            m_audioLevel.setFrame(WaveformSpectrumFrame::silent());
        m_audioLevel.isPublishingEnabled = false;
        setVisible(true);
        return;
    case OnboardingPracticePhase::idle:
    case OnboardingPracticePhase::monitoring:
    case OnboardingPracticePhase::ready:
    case OnboardingPracticePhase::failed:
        reset();
        return;
    }
}

void OnboardingPracticeCapsulePresentation::reset()
{
    stopTimer();
    m_spectrum.reset();
    setVisible(false);
    silenceLevel();
}

bool OnboardingPracticeCapsulePresentation::isRefreshing() const
{
    return m_timer && m_timer->isActive();
}

void OnboardingPracticeCapsulePresentation::tick()
{
    // A frame is drawn from the driver only while the capsule is visible in its recording look.
    if (!m_isVisible || !m_overlay.mode().is<OverlayMode::Recording>() || !m_spectrum)
        return;
    WaveformSpectrumFrame frame = m_spectrum->nextFrame();
    if (m_audioLevel.isPublishingEnabled)
        m_audioLevel.setFrame(std::move(frame));
}

void OnboardingPracticeCapsulePresentation::setVisible(bool visible)
{
    // Listeners hear of real changes only; a reset of an already hidden capsule emits nothing.
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    Q_EMIT visibilityChanged(visible);
}

void OnboardingPracticeCapsulePresentation::stopTimer()
{
    m_timer.reset();
}

void OnboardingPracticeCapsulePresentation::silenceLevel()
{
    m_audioLevel.isPublishingEnabled = true;
    m_audioLevel.setFrame(WaveformSpectrumFrame::silent());
    m_audioLevel.isPublishingEnabled = false;
}

} // namespace talvenor
