/*
 * Passes a recording's setup and a look's content through the setters, each of which announces its
 * own change. One call can therefore emit changed() several times, with the fields only partly
 * written in between.
 */
#include "overlay/OverlayStateProvider.h"

namespace talvenor {

// m_theme copies from the member, as the parameter has been moved from; m_themes must stay
// declared before it.
OverlayStateProvider::OverlayStateProvider(ThemeSource themes, QObject *parent)
    : QObject(parent)
    , m_themes(std::move(themes))
    , m_theme(m_themes.builtInDefault)
{
}

void OverlayStateProvider::configureFeedback(std::optional<RecordingMicrophoneIndicatorState> indicator,
                                             bool reservesMicrophoneIndicatorWidth,
                                             std::optional<ThemeDefinition> theme)
{
    ++m_feedbackGeneration;
    if (!theme)
        theme = m_themes.selected ? m_themes.selected() : m_themes.builtInDefault;
    setTheme(*theme);
    setMicrophoneIndicatorState(std::move(indicator));
    setReservesMicrophoneIndicatorWidth(reservesMicrophoneIndicatorWidth);
}

// The theme, the wait seconds, the transcription progress and the hover flag keep their values
// here.
void OverlayStateProvider::setContent(const CapsuleOverlayContent &content)
{
    setMode(content.mode);
    setLiveFinishing(content.isLiveFinishing);
    setQualityWaitStage(content.qualityWaitStage);
    setAiWaitMessageKey(content.aiWaitMessageKey);
    setAudioDuration(content.audioDuration);
    setQueueCount(content.queueCount);
    setCompletedMessage(content.completedMessage);
    setPendingResultCount(content.pendingResultCount);
    setMicrophoneIndicatorState(content.microphoneIndicator);
    setReservesMicrophoneIndicatorWidth(content.reservesMicrophoneIndicatorWidth);
    setVisible(content.isVisible);
}

} // namespace talvenor
