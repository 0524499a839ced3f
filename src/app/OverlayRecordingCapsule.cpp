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

void OverlayRecordingCapsule::showTranscribing(double, std::function<void()>)
{
    m_panel().hide();
}

void OverlayRecordingCapsule::updateQualityWait(const QUuid &, std::optional<QualityWaitStage>,
                                                std::optional<QString>)
{
    // The panel has no transcribing look to carry a stage or a waiting message yet.
}

void OverlayRecordingCapsule::hide()
{
    m_panel().hide();
}

void OverlayRecordingCapsule::setQueueCount(int) {}

void OverlayRecordingCapsule::setWaveformLevel(float) {}

} // namespace talvenor
