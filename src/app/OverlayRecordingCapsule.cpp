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

void OverlayRecordingCapsule::finishProgress()
{
    m_progress.finish();
}

// The panel has no completed or failed look yet: a message shows as a hint, else the capsule
// goes away.
void OverlayRecordingCapsule::showCompleted(std::optional<QString> message, std::function<void()>)
{
    if (message)
        m_panel().showHint(*message, 2.0, false);
    else
        m_panel().hide();
}

void OverlayRecordingCapsule::showFailed(std::optional<QString> message, std::function<void()>)
{
    if (message)
        m_panel().showHint(*message, 2.0, false);
    else
        m_panel().hide();
}

void OverlayRecordingCapsule::hide()
{
    m_panel().hide();
}

void OverlayRecordingCapsule::setQueueCount(int) {}

void OverlayRecordingCapsule::setWaveformLevel(float) {}

} // namespace talvenor
