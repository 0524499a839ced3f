#pragma once

#include "session/CapsuleLook.h"
#include "session/RecordingCapsule.h"
#include "session/RecoveryPreviewPanel.h"
#include "session/ResultPanelLook.h"
#include "session/TextResultPanel.h"

#include <QObject>

#include <memory>

namespace talvenor {

// What the dictation shows on the capsule and the result panel, published as values. Every part
// of the road that shows something goes through here; each call is passed on to the capsule or
// the panel the road was given and folded into `capsuleLook` or `resultPanelLook`. A look that
// the capsule ends by itself (a hint's or a completed capsule's time running out) stays
// published until the dictation shows the next one. The panels are optional: without a result
// panel or a recovery preview their calls only change the published look. Main thread only.
class DictationLooks final : public QObject, public RecordingCapsule, public TextResultPanel {
    Q_OBJECT
    Q_PROPERTY(talvenor::CapsuleLook capsuleLook READ capsuleLook NOTIFY capsuleLookChanged)
    Q_PROPERTY(talvenor::ResultPanelLook resultPanelLook READ resultPanelLook NOTIFY resultPanelLookChanged)
public:
    DictationLooks(RecordingCapsule &capsule, TextResultPanel *panel, RecoveryPreviewPanel *recoveryPreview,
                   QObject *parent = nullptr);
    ~DictationLooks() override;

    const CapsuleLook &capsuleLook() const { return m_capsuleLook; }
    const ResultPanelLook &resultPanelLook() const { return m_panelLook; }
    // Live typing's preview of what it could not type, on the same panel and look; null without
    // a recovery preview to pass the calls on to.
    RecoveryPreviewPanel *recoveryPreview() const;

    // RecordingCapsule.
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

    // TextResultPanel.
    void showResult(const QString &text, bool activating, TextResultPanelActions actions) override;
    void setReplacementSelectionReady(bool isReady) override;
    void setTargetAppName(const std::optional<QString> &name) override;
    void setTargetAppIcon(const std::optional<QImage> &icon) override;
    QString editableText() const override;
    TextResultAction resultAction() const override;
    void setResultAction(TextResultAction action) override;
    void setApplying(bool isApplying) override;
    void setDeliveryMessage(const std::optional<QString> &message) override;
    void hideAtOnce() override;
    void present(bool activating) override;
    void dismiss() override;
    bool isShown() const override;
    void showReplyLoading(ReplyPanelActions actions) override;
    void markReplyLoading() override;
    void showReplyDraft(const QString &draft) override;
    void showReplyFailure(const QString &message) override;

Q_SIGNALS:
    void capsuleLookChanged(const talvenor::CapsuleLook &look);
    void resultPanelLookChanged(const talvenor::ResultPanelLook &look);

private:
    class Preview;

    // A new look on the capsule: the payload of the one before is not kept.
    void showCapsule(CapsuleLook look);
    void setCapsuleLook(const CapsuleLook &look);
    // A new presentation of the panel, shown.
    void showPanel(ResultPanelLook look);
    // The panel's content changed; a hidden panel keeps it for when it is presented again.
    void changePanel(const std::function<void(ResultPanelLook &)> &change);
    void setPanelLook(const ResultPanelLook &look);
    void hidePanel(bool atOnce);

    RecordingCapsule &m_capsule;
    TextResultPanel *m_panel;
    std::unique_ptr<Preview> m_recoveryPreview;

    CapsuleLook m_capsuleLook;
    int m_capsulePresentations = 0;
    // What the next recording look shows of the microphone, as the capture prepared it.
    bool m_showsMicrophoneIndicator = false;
    std::optional<RecordingMicrophoneIndicatorState> m_microphoneIndicator;
    int m_queueCount = 0;
    // The live-finishing look and the capsule's own number for it, which endTranscribing names.
    int m_liveFinishingPresentation = 0;
    int m_liveFinishingCapsuleGeneration = -1;

    ResultPanelLook m_panelLook;
    // The panel's content while it is hidden: presenting it again shows this.
    ResultPanelLook m_panelContent;
    int m_panelPresentations = 0;
};

} // namespace talvenor
