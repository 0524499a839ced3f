#include "app/OverlayRecordingCapsule.h"

#include "overlay/RecordingOverlayPanel.h"

namespace talvenor {

OverlayRecordingCapsule::OverlayRecordingCapsule(std::function<RecordingOverlayPanel &()> panel)
    : m_panel(std::move(panel))
{
}

void OverlayRecordingCapsule::showHint(const QString &message, double seconds, bool persistent)
{
    m_panel().showHint(message, seconds, persistent);
}

void OverlayRecordingCapsule::showRecording(bool)
{
    // A hint still on screen gives way to the recording.
    m_panel().hide();
}

void OverlayRecordingCapsule::showTranscribing(double duration, std::function<void()> cancel)
{
    m_progress = {};
    m_panel().showTranscribing(duration, std::move(cancel));
}

void OverlayRecordingCapsule::updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                                                std::optional<QString> messageKey)
{
    m_panel().updateQualityWait(sessionID, stage, std::move(messageKey));
}

void OverlayRecordingCapsule::beginStreamingProgress()
{
    m_progress.beginStreaming();
}

void OverlayRecordingCapsule::advanceStreamingProgress()
{
    m_progress.advance();
}

void OverlayRecordingCapsule::hide()
{
    m_panel().hide();
}

void OverlayRecordingCapsule::setQueueCount(int) {}

void OverlayRecordingCapsule::setWaveformLevel(float) {}

} // namespace talvenor
