/*
 * Forwards the steps of a dictation's capsule to the overlay panel, which a callable hands out
 * anew on each call, so no panel and no state is kept here. Callbacks and optional values taken by
 * value are moved on. A few calls do more than forward: a hint's duration becomes optional,
 * preparing a recording carries the current queue count over, the count itself is kept at zero or
 * above, and the waveform sink is bound to the panel's driver.
 */
#include "app/OverlayRecordingCapsule.h"

#include "overlay/RecordingOverlayPanel.h"
#include "overlay/WaveformSpectrumDriver.h"

#include <algorithm>

namespace talvenor {

OverlayRecordingCapsule::OverlayRecordingCapsule(std::function<RecordingOverlayPanel &()> panel)
    : m_panel(std::move(panel))
{
}

void OverlayRecordingCapsule::showHint(const QString &message, double seconds, bool persistent)
{
    // A persistent hint passes no duration and `seconds` is ignored: 3.0 arrives as 3.0 when
    // `persistent` is false and as nullopt when it is true.
    m_panel().showHint(message, persistent ? std::nullopt : std::optional<double>(seconds));
}

void OverlayRecordingCapsule::prepareRecording(std::optional<RecordingMicrophoneIndicatorState> indicator,
                                               bool showsIndicator)
{
    RecordingOverlayPanel &panel = m_panel();
    // The panel takes a queue count along with the indicator, and the caller gives none, so the
    // count its state holds at this moment is passed back in.
    panel.configureRecording(std::move(indicator), showsIndicator, panel.overlayState().queueCount());
}

void OverlayRecordingCapsule::resolveMicrophoneIndicator(const QString &deviceName, AudioInputRouteSource source)
{
    m_panel().updateMicrophoneIndicator(deviceName, source);
}

void OverlayRecordingCapsule::clearMicrophoneIndicator()
{
    m_panel().overlayState().setMicrophoneIndicatorState(std::nullopt);
}

void OverlayRecordingCapsule::showRecording(bool whisperMode)
{
    RecordingOverlayPanel &panel = m_panel();
    // Set before the call below, so that the panel is shown with the mode of this recording and
    // not with that of the one before.
    panel.waveformIsWhisperMode = whisperMode;
    panel.showRecording();
}

void OverlayRecordingCapsule::showTranscribing(double duration, std::function<void()> cancel)
{
    m_panel().showTranscribing(std::move(cancel), duration);
}

int OverlayRecordingCapsule::showLiveFinishing(std::function<void()> cancel)
{
    return m_panel().showLiveFinishing(std::move(cancel));
}

void OverlayRecordingCapsule::endTranscribing(int presentation)
{
    m_panel().endTranscribing(presentation);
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

void OverlayRecordingCapsule::switchProgressToStreaming()
{
    m_panel().switchProgressToStreaming();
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

void OverlayRecordingCapsule::setQueueCount(int count)
{
    // A negative count is stored as 0: -2 becomes 0, while 3 stays 3.
    m_panel().overlayState().setQueueCount(std::max(count, 0));
}

void OverlayRecordingCapsule::setWaveformLevel(float level, MonotonicTime capturedAt)
{
    RecordingOverlayPanel &panel = m_panel();
    // The capture time goes to the performance log alone; the level is handed on without it.
    panel.logWaveformPerformance(capturedAt);
    panel.setPendingAudioLevel(level);
}

// The panel is asked for once, when the sink is made. A sink handed out earlier keeps feeding the
// driver it was made with.
std::function<void(std::span<const float>)> OverlayRecordingCapsule::waveformSampleSink()
{
    // The driver is shared with the sink, so a late block of a capture never outlives it.
    return [driver = m_panel().spectrumDriver()](std::span<const float> block) { driver->ingest(block); };
}

} // namespace talvenor
