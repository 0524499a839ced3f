/*
 * Mirrors what the dictation puts on the capsule and the result panel into two published values. A
 * call typically goes to the real capsule or panel first and is then folded into the matching
 * look, so observers follow signals instead of the widgets. Showing something starts a new
 * presentation with the next number, while a later change edits a copy of the current look and
 * keeps its number. Both paths end in a setter that emits just on a difference. The panel side
 * keeps a second copy of its content, which outlives hiding and lets the panel be presented again.
 */
#include "dictation/DictationLooks.h"

#include <algorithm>

namespace talvenor {

// Live typing's recovery preview: the calls go to the preview the road was given and show on
// the result panel's look.
class DictationLooks::Preview final : public RecoveryPreviewPanel {
public:
    // Both references are borrowed. The looks object owns this wrapper and so outlives it; the
    // wrapped preview has to be kept alive by whoever passed it in.
    Preview(DictationLooks &looks, RecoveryPreviewPanel &preview)
        : m_looks(looks)
        , m_preview(preview)
    {
    }

    void showRecovering(const QString &text, std::function<void()> onClose) override
    {
        // The close callback goes to the real preview alone; the published look carries the text
        // and no way to act on it.
        m_preview.showRecovering(text, std::move(onClose));
        m_looks.showPanel({.kind = ResultPanelLook::Kind::recoveryPreview, .text = text});
    }
    void setEditableText(const QString &text) override
    {
        m_preview.setEditableText(text);
        // The change runs before changePanel returns, so capturing the caller's text by reference
        // is enough.
        m_looks.changePanel([&text](ResultPanelLook &look) { look.text = text; });
    }
    void hideAtOnce() override
    {
        m_preview.hideAtOnce();
        m_looks.hidePanel(true);
    }

private:
    DictationLooks &m_looks;
    RecoveryPreviewPanel &m_preview;
};

// The capsule and the panels are borrowed and must outlive this object. The preview wrapper is
// made while the members after it are not yet constructed, which works because its constructor
// just stores the two references.
DictationLooks::DictationLooks(RecordingCapsule &capsule, TextResultPanel *panel,
                               RecoveryPreviewPanel *recoveryPreview, QObject *parent)
    : QObject(parent)
    , m_capsule(capsule)
    , m_panel(panel)
    , m_recoveryPreview(recoveryPreview ? std::make_unique<Preview>(*this, *recoveryPreview) : nullptr)
{
}

// Defined here because the unique_ptr needs the complete Preview class to delete it, and the
// header merely declares that class.
DictationLooks::~DictationLooks() = default;

RecoveryPreviewPanel *DictationLooks::recoveryPreview() const
{
    return m_recoveryPreview.get();
}

// ---- The capsule --------------------------------------------------------------------------

void DictationLooks::showCapsule(CapsuleLook look)
{
    // The number tells two showings with the same content apart: the same hint shown twice in a
    // row is published as, say, presentation 4 and then 5.
    look.presentation = ++m_capsulePresentations;
    setCapsuleLook(look);
}

void DictationLooks::setCapsuleLook(const CapsuleLook &look)
{
    // An equal look is dropped without a signal, so callers can set a look without first checking
    // whether it changed.
    if (look == m_capsuleLook)
        return;
    // Stored before the signal goes out, so a slot that reads capsuleLook() already gets the new
    // value.
    m_capsuleLook = look;
    Q_EMIT capsuleLookChanged(m_capsuleLook);
}

void DictationLooks::showHint(const QString &message, double seconds, bool persistent)
{
    m_capsule.showHint(message, seconds, persistent);
    // A persistent hint is published without a duration. A hint of 3 seconds that is not
    // persistent carries 3.0.
    showCapsule({.kind = CapsuleLook::Kind::hint,
                 .message = message,
                 .hintSeconds = persistent ? std::nullopt : std::optional<double>(seconds)});
}

// Publishes nothing itself. The values are kept for showRecording, so this has to come before it
// for the recording look to have the indicator from its start.
void DictationLooks::prepareRecording(std::optional<RecordingMicrophoneIndicatorState> indicator,
                                      bool showsIndicator)
{
    // The capsule gets the indicator first, since the line that stores it below moves it away.
    m_capsule.prepareRecording(indicator, showsIndicator);
    m_showsMicrophoneIndicator = showsIndicator;
    m_microphoneIndicator = showsIndicator ? std::move(indicator) : std::nullopt;
}

// A route that opens before the recording look is up is just stored, and showRecording picks it
// up; during a recording the current look is changed in place. The primary source maps to the
// preferred role, any other source to the fallback role.
void DictationLooks::resolveMicrophoneIndicator(const QString &deviceName, AudioInputRouteSource source)
{
    m_capsule.resolveMicrophoneIndicator(deviceName, source);
    // The route is named only while room for it is kept.
    if (!m_showsMicrophoneIndicator)
        return;
    m_microphoneIndicator = RecordingMicrophoneIndicatorState::resolved(
        source == AudioInputRouteSource::primary ? RecordingMicrophoneRole::preferred : RecordingMicrophoneRole::fallback,
        deviceName);
    if (m_capsuleLook.kind != CapsuleLook::Kind::recording)
        return;
    CapsuleLook look = m_capsuleLook;
    look.microphoneIndicator = m_microphoneIndicator;
    setCapsuleLook(look);
}

// The room for the indicator stays reserved, because m_showsMicrophoneIndicator is not touched; a
// route resolved later can therefore fill it again.
void DictationLooks::clearMicrophoneIndicator()
{
    m_capsule.clearMicrophoneIndicator();
    m_microphoneIndicator.reset();
    if (m_capsuleLook.kind != CapsuleLook::Kind::recording)
        return;
    CapsuleLook look = m_capsuleLook;
    look.microphoneIndicator.reset();
    setCapsuleLook(look);
}

void DictationLooks::showRecording(bool whisperMode)
{
    m_capsule.showRecording(whisperMode);
    // Built from what prepareRecording, resolveMicrophoneIndicator and setQueueCount stored
    // earlier, so calls made before the recording look are not lost.
    showCapsule({.kind = CapsuleLook::Kind::recording,
                 .isWhisperMode = whisperMode,
                 .showsMicrophoneIndicator = m_showsMicrophoneIndicator,
                 .microphoneIndicator = m_microphoneIndicator,
                 .queueCount = m_queueCount});
}

void DictationLooks::showTranscribing(double duration, std::function<void()> cancel)
{
    m_capsule.showTranscribing(duration, std::move(cancel));
    showCapsule({.kind = CapsuleLook::Kind::transcribing, .durationSeconds = duration});
}

// Two numbers are remembered: the capsule's own, which the caller gets back, and that of the
// published look. If the capsule answers 7 while the look becomes presentation 12,
// endTranscribing(7) clears the look just as long as 12 is still the current one.
int DictationLooks::showLiveFinishing(std::function<void()> cancel)
{
    m_liveFinishingCapsuleGeneration = m_capsule.showLiveFinishing(std::move(cancel));
    showCapsule({.kind = CapsuleLook::Kind::liveFinishing});
    // Read after showCapsule, which is what assigns the number.
    m_liveFinishingPresentation = m_capsuleLook.presentation;
    return m_liveFinishingCapsuleGeneration;
}

void DictationLooks::endTranscribing(int presentation)
{
    // The capsule judges the number for itself. The published look is cleared on stricter terms: a
    // transcribing look shown in between has a higher number and stays, whereas wait texts and
    // progress edit the look in place and do not block the clearing.
    m_capsule.endTranscribing(presentation);
    // Completes and goes, unless another look replaced it meanwhile.
    if (presentation != m_liveFinishingCapsuleGeneration || m_capsuleLook.presentation != m_liveFinishingPresentation
        || !m_capsuleLook.isTranscribing())
        return;
    showCapsule({});
}

void DictationLooks::updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                                       std::optional<QString> messageKey)
{
    // Passed as a copy, because the key is moved into the look further down. The capsule gets the
    // report even when the look ignores it.
    m_capsule.updateQualityWait(sessionID, stage, messageKey);
    // Only the first take to report after the look was shown owns its waiting text.
    if (!m_capsuleLook.isTranscribing()
        || (!m_capsuleLook.sessionID.isNull() && m_capsuleLook.sessionID != sessionID))
        return;
    CapsuleLook look = m_capsuleLook;
    // Claims the look for this take; reports from another take are ignored until a new look is
    // shown. Stage and key are replaced together, so a stage reported without a key also removes
    // the earlier text.
    look.sessionID = sessionID;
    look.waitStage = stage;
    look.waitMessageKey = std::move(messageKey);
    setCapsuleLook(look);
}

// A finished progress is final for its look: streaming reports that arrive late change nothing
// until another transcribing look is shown.
void DictationLooks::beginStreamingProgress()
{
    m_capsule.beginStreamingProgress();
    if (!m_capsuleLook.isTranscribing() || m_capsuleLook.progress == CapsuleLook::ProgressPhase::finished)
        return;
    CapsuleLook look = m_capsuleLook;
    look.progress = CapsuleLook::ProgressPhase::streaming;
    setCapsuleLook(look);
}

void DictationLooks::advanceStreamingProgress()
{
    m_capsule.advanceStreamingProgress();
    if (!m_capsuleLook.isTranscribing() || m_capsuleLook.progress == CapsuleLook::ProgressPhase::finished)
        return;
    CapsuleLook look = m_capsuleLook;
    // Counts pieces without touching the phase, so pieces may arrive before or after the progress
    // switches to streaming.
    ++look.streamedPieces;
    setCapsuleLook(look);
}

void DictationLooks::switchProgressToStreaming()
{
    m_capsule.switchProgressToStreaming();
    if (!m_capsuleLook.isTranscribing() || m_capsuleLook.progress == CapsuleLook::ProgressPhase::finished)
        return;
    CapsuleLook look = m_capsuleLook;
    look.progress = CapsuleLook::ProgressPhase::streamingInPlace;
    setCapsuleLook(look);
}

// Needs no check for an already finished progress: a second call builds an equal look, which the
// setter drops.
void DictationLooks::finishProgress()
{
    m_capsule.finishProgress();
    if (!m_capsuleLook.isTranscribing())
        return;
    CapsuleLook look = m_capsuleLook;
    look.progress = CapsuleLook::ProgressPhase::finished;
    setCapsuleLook(look);
}

void DictationLooks::showCompleted(std::optional<QString> message, std::function<void()> onTap)
{
    // Tested before the callback is moved to the capsule, since a moved-from function no longer
    // tells whether there was one.
    const bool opensResult = bool(onTap);
    m_capsule.showCompleted(message, std::move(onTap));
    showCapsule({.kind = CapsuleLook::Kind::completed, .message = std::move(message), .opensResult = opensResult});
}

void DictationLooks::showFailed(std::optional<QString> message, std::function<void()> retry)
{
    m_capsule.showFailed(message, std::move(retry));
    showCapsule({.kind = CapsuleLook::Kind::failed, .message = std::move(message)});
}

void DictationLooks::showPendingResults(int count, std::function<void()> open)
{
    m_capsule.showPendingResults(count, std::move(open));
    // A count of zero or less still reaches the capsule but leaves the published look as it is.
    if (count > 0)
        showCapsule({.kind = CapsuleLook::Kind::pendingResults, .pendingCount = count});
}

bool DictationLooks::hasTransientFeedback() const
{
    // The capsule knows whether the time of a transient look ran out.
    return m_capsule.hasTransientFeedback();
}

void DictationLooks::hide()
{
    m_capsule.hide();
    // Hiding an already hidden look would otherwise count as another presentation and send a
    // signal.
    if (m_capsuleLook.kind != CapsuleLook::Kind::hidden)
        showCapsule({});
}

void DictationLooks::setQueueCount(int count)
{
    m_capsule.setQueueCount(count);
    // Kept at zero or above, so -1 is stored as 0. It is stored outside a recording too, for the
    // next recording look to start with.
    m_queueCount = std::max(count, 0);
    if (m_capsuleLook.kind != CapsuleLook::Kind::recording)
        return;
    CapsuleLook look = m_capsuleLook;
    look.queueCount = m_queueCount;
    setCapsuleLook(look);
}

void DictationLooks::setWaveformLevel(float level, MonotonicTime capturedAt)
{
    // Levels are passed straight on and are not part of the look, so they cause no signal.
    m_capsule.setWaveformLevel(level, capturedAt);
}

std::function<void(std::span<const float>)> DictationLooks::waveformSampleSink()
{
    return m_capsule.waveformSampleSink();
}

// ---- The result panel ---------------------------------------------------------------------

void DictationLooks::showPanel(ResultPanelLook look)
{
    look.presentation = ++m_panelPresentations;
    // Replaces the kept content as a whole. Fields of the earlier presentation, such as the
    // target's name or the delivery message, are gone and have to be set again after this call.
    m_panelContent = look;
    setPanelLook(look);
}

// While the panel is shown the change runs twice, once on the kept content and once on the visible
// look. It must therefore give the same result both times and must not move its captured values
// away.
void DictationLooks::changePanel(const std::function<void(ResultPanelLook &)> &change)
{
    change(m_panelContent);
    if (m_panelLook.isShown()) {
        ResultPanelLook look = m_panelLook;
        change(look);
        setPanelLook(look);
    }
}

void DictationLooks::setPanelLook(const ResultPanelLook &look)
{
    if (look == m_panelLook)
        return;
    m_panelLook = look;
    Q_EMIT resultPanelLookChanged(m_panelLook);
}

// Saves the visible look before the hidden one overwrites it, so present() can bring it back. The
// hidden look keeps the number: hiding presentation 3 publishes a hidden look that is still
// numbered 3.
void DictationLooks::hidePanel(bool atOnce)
{
    if (m_panelLook.isShown())
        m_panelContent = m_panelLook;
    setPanelLook({.kind = ResultPanelLook::Kind::hidden,
                  .presentation = m_panelContent.presentation,
                  .hidesAtOnce = atOnce});
}

void DictationLooks::showResult(const QString &text, bool activating, TextResultPanelActions actions)
{
    if (m_panel)
        m_panel->showResult(text, activating, std::move(actions));
    showPanel({.kind = ResultPanelLook::Kind::result, .isActivating = activating, .text = text});
}

void DictationLooks::setReplacementSelectionReady(bool isReady)
{
    if (m_panel)
        m_panel->setReplacementSelectionReady(isReady);
    changePanel([isReady](ResultPanelLook &look) { look.isSelectionReady = isReady; });
}

void DictationLooks::setTargetAppName(const std::optional<QString> &name)
{
    if (m_panel)
        m_panel->setTargetAppName(name);
    changePanel([&name](ResultPanelLook &look) { look.targetAppName = name; });
}

void DictationLooks::setTargetAppIcon(const std::optional<QImage> &icon)
{
    if (m_panel)
        m_panel->setTargetAppIcon(icon);
    changePanel([&icon](ResultPanelLook &look) { look.targetAppIcon = icon; });
}

// Without a panel this answers with the text last set, also while the look is hidden.
QString DictationLooks::editableText() const
{
    // The user's edits live in the panel.
    return m_panel ? m_panel->editableText() : m_panelContent.text;
}

TextResultAction DictationLooks::resultAction() const
{
    return m_panel ? m_panel->resultAction() : m_panelContent.action;
}

void DictationLooks::setResultAction(TextResultAction action)
{
    if (m_panel)
        m_panel->setResultAction(action);
    changePanel([action](ResultPanelLook &look) { look.action = action; });
}

void DictationLooks::setApplying(bool isApplying)
{
    if (m_panel)
        m_panel->setApplying(isApplying);
    changePanel([isApplying](ResultPanelLook &look) { look.isApplying = isApplying; });
}

void DictationLooks::setDeliveryMessage(const std::optional<QString> &message)
{
    if (m_panel)
        m_panel->setDeliveryMessage(message);
    changePanel([&message](ResultPanelLook &look) { look.deliveryMessage = message; });
}

void DictationLooks::hideAtOnce()
{
    if (m_panel)
        m_panel->hideAtOnce();
    hidePanel(true);
}

// Brings back the kept content under its old number, since this is no new presentation. If the
// kept content is itself of a hidden kind, there is nothing to bring back and the published look
// stays as it is.
void DictationLooks::present(bool activating)
{
    if (m_panel)
        m_panel->present(activating);
    ResultPanelLook look = m_panelLook.isShown() ? m_panelLook : m_panelContent;
    if (!look.isShown())
        return;
    look.isActivating = activating;
    m_panelContent = look;
    setPanelLook(look);
}

void DictationLooks::dismiss()
{
    if (m_panel)
        m_panel->dismiss();
    hidePanel(false);
}

bool DictationLooks::isShown() const
{
    return m_panel ? m_panel->isShown() : m_panelLook.isShown();
}

// Starts the presentation of a reply. The loading, draft and failure calls below change the kind
// within it and keep its number.
void DictationLooks::showReplyLoading(ReplyPanelActions actions)
{
    if (m_panel)
        m_panel->showReplyLoading(std::move(actions));
    showPanel({.kind = ResultPanelLook::Kind::replyLoading, .isActivating = true});
}

void DictationLooks::markReplyLoading()
{
    if (m_panel)
        m_panel->markReplyLoading();
    changePanel([](ResultPanelLook &look) {
        look.kind = ResultPanelLook::Kind::replyLoading;
        // Cleared so that a retry does not carry the earlier failure into the loading look.
        look.failureMessage.clear();
    });
}

void DictationLooks::showReplyDraft(const QString &draft)
{
    if (m_panel)
        m_panel->showReplyDraft(draft);
    changePanel([&draft](ResultPanelLook &look) {
        look.kind = ResultPanelLook::Kind::replyDraft;
        look.text = draft;
        look.failureMessage.clear();
    });
}

// The text is left alone, so a draft shown before the failure is still in the look.
void DictationLooks::showReplyFailure(const QString &message)
{
    if (m_panel)
        m_panel->showReplyFailure(message);
    changePanel([&message](ResultPanelLook &look) {
        look.kind = ResultPanelLook::Kind::replyFailure;
        look.failureMessage = message;
    });
}

} // namespace talvenor
