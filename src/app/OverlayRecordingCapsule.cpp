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
    m_panel().showTranscribing(duration, std::move(cancel));
}

void OverlayRecordingCapsule::updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                                                std::optional<QString> messageKey)
{
    m_panel().updateQualityWait(sessionID, stage, std::move(messageKey));
}

void OverlayRecordingCapsule::beginStreamingProgress()
{
    m_panel().beginStreamingProgress();
}

void OverlayRecordingCapsule::advanceStreamingProgress()
{
    m_panel().advanceStreamingProgress();
}

void OverlayRecordingCapsule::finishProgress()
{
    m_panel().finishProgress();
}

void OverlayRecordingCapsule::showCompleted(std::optional<QString> message, std::function<void()> onTap)
{
    m_panel().showCompleted(std::move(message), std::move(onTap));
}

void OverlayRecordingCapsule::showFailed(std::optional<QString> message, std::function<void()> retry)
{
    m_panel().showFailed(std::move(message), std::move(retry));
}

void OverlayRecordingCapsule::showPendingResults(int count, std::function<void()> open)
{
    m_panel().showPendingResults(count, std::move(open));
}

bool OverlayRecordingCapsule::hasTransientFeedback() const
{
    return m_panel().hasTransientFeedback();
}

void OverlayRecordingCapsule::hide()
{
    m_panel().hide();
}

void OverlayRecordingCapsule::setQueueCount(int) {}

void OverlayRecordingCapsule::setWaveformLevel(float) {}

} // namespace talvenor
