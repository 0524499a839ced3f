/*
 * Keeps a themed waveform in step with a level provider: each change signal and each animation
 * switch reads the provider's current frame again and hands it to the base view.
 */
#include "overlay/RecordingWaveformContent.h"

#include "overlay/AudioLevelProvider.h"

namespace talvenor {

RecordingWaveformContent::RecordingWaveformContent(AudioLevelProvider &audioLevel, bool animationsEnabled,
                                                   ThemeWaveformTokens tokens, QColor color, QWidget *parent)
    : ThemeWaveformView(std::move(tokens), color, parent)
    , m_audioLevel(&audioLevel)
    , m_animationsEnabled(animationsEnabled)
{
    connect(&audioLevel, &AudioLevelProvider::frameChanged, this, &RecordingWaveformContent::showCurrentFrame);
    showCurrentFrame();
}

void RecordingWaveformContent::setAnimationsEnabled(bool enabled)
{
    m_animationsEnabled = enabled;
    showCurrentFrame();
}

void RecordingWaveformContent::showCurrentFrame()
{
    // The guarded pointer turns null when the provider is destroyed, so a view that outlives it
    // shows the idle waveform.
    if (!m_animationsEnabled || !m_audioLevel) {
        setFrame(0, WaveformSpectrumFrame::silent().spectrum);
        return;
    }
    const WaveformSpectrumFrame &frame = m_audioLevel->frame();
    setFrame(frame.level, frame.spectrum);
}

} // namespace talvenor
