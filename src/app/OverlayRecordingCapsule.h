/*
 * Declares the capsule that carries a dictation's display calls over to an overlay panel. The
 * methods after the constructor override the RecordingCapsule interface, and the one member they
 * share is the callable that yields the panel.
 */
#pragma once

#include "session/RecordingCapsule.h"

#include <functional>

namespace talvenor {

// A forward declaration is enough, because the class only names a reference to the panel; the
// source file includes the full type.
class RecordingOverlayPanel;

// The coordinator's capsule on the view model's overlay panel, fetched when first used: every
// look of a dictation, the queue badge, and the waveform fed with the capture's samples and
// levels.
class OverlayRecordingCapsule final : public RecordingCapsule {
public:
    // The callable returns a reference, so it has to yield a live panel whenever a method is
    // called.
    explicit OverlayRecordingCapsule(std::function<RecordingOverlayPanel &()> panel);

    void showHint(const QString &message, double seconds, bool persistent) override;
    void prepareRecording(std::optional<RecordingMicrophoneIndicatorState> indicator, bool showsIndicator) override;
    void resolveMicrophoneIndicator(const QString &deviceName, AudioInputRouteSource source) override;
    void clearMicrophoneIndicator() override;
    void showRecording(bool whisperMode) override;
    void showTranscribing(double duration, std::function<void()> cancel) override;
    int showLiveFinishing(std::function<void()> cancel) override;
    void endTranscribing(int presentation) override;
    void updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                           std::optional<QString> messageKey) override;
    void beginStreamingProgress() override;
    void advanceStreamingProgress() override;
    void switchProgressToStreaming() override;
    void finishProgress() override;
    void showCompleted(std::optional<QString> message, std::function<void()> onTap) override;
    void showFailed(std::optional<QString> message, std::function<void()> retry) override;
    void showPendingResults(int count, std::function<void()> open) override;
    bool hasTransientFeedback() const override;
    void hide() override;
    void setQueueCount(int count) override;
    void setWaveformLevel(float level, MonotonicTime capturedAt) override;
    std::function<void(std::span<const float>)> waveformSampleSink() override;

private:
    // Called again by each method, none of which keeps the reference. An empty std::function would
    // throw std::bad_function_call at the first use.
    std::function<RecordingOverlayPanel &()> m_panel;
};

} // namespace talvenor
