#pragma once

#include "session/ActiveReplyContext.h"
#include "session/ResultPanelLook.h"
#include "dictation/presentation/TextResultWriteBack.h"
#include "dictation/take/TextResultState.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class DictationStatus;
class TextInsertionTarget;
struct DictationRunOutcome;
struct Recording;

// What the user sees of the dictation's text results on the result panel, as one look: the
// texts that wait to be shown and the one shown, a reply's draft, live typing's recovery
// preview, and the panel's write-backs. It owns the text results; everything that shows
// something on the panel goes through here, each change published as `look`, which the panel
// on screen applies. What the user does on the panel comes back through its slots (for the
// presentation last shown), the text as the user edits it too. The
// dictation's road makes it whether or not a microphone was found, so a history row opens in
// the panel either way. Main thread only.
class ResultPresenter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(talvenor::ResultPanelLook look READ look NOTIFY lookChanged)
public:
    struct Dependencies {
        // The writes behind the panel's actions; without them every waiting result is counted
        // for the capsule and the panel's actions do nothing.
        std::optional<TextResultWriteBack::Dependencies> resultPanel = std::nullopt;
        std::function<QString(const QString &key)> localized = [](const QString &key) { return key; };
    };

    explicit ResultPresenter(Dependencies dependencies, QObject *parent = nullptr);
    ~ResultPresenter() override;

    const ResultPanelLook &look() const { return m_look; }

    // The dictation whose takes may hold the panel back; none (the default): nothing is
    // recorded or processed, so results are shown at once.
    void follow(const DictationStatus *dictation);

    // Shows the next waiting text result, if any and if nothing else holds the capsule.
    void presentNextTextResult();
    // What a run of the dictation came to: a review result waits to be shown, a quiet one may
    // already be in its target, and a delivered text is the one the completed capsule opens
    // when tapped (after the earlier quiet ones; an uncertain one is set aside as quiet first).
    void presentOutcome(const DictationRunOutcome &outcome);
    // A new recording starts: the panel gives way, and its result waits to be reopened.
    void giveWayToRecording();
    // The queue was cancelled: the panel goes, and with it a reply presentation.
    void dropEverything();

    const std::optional<ActiveReplyContext> &activeReplyContext() const { return m_results.activeReplyContext; }
    bool replyAssistantOwnsTarget() const { return m_results.replyAssistantOwnsTarget; }
    const TextResultState &textResults() const { return m_results; }
    // The writes behind the panel's actions, when there are.
    const std::optional<TextResultWriteBack::Dependencies> &resultPanel() const { return m_dependencies.resultPanel; }

    // The shown reply waits for a draft again.
    void markReplyLoading();
    // The shown reply has no draft, for the reason given.
    void showReplyFailure(const QString &message);

    // Live typing's preview of what it could not type: `text` shown as streaming without taking
    // the focus; its close is announced.
    void showRecoveryPreview(const QString &text);
    void replaceRecoveryPreviewText(const QString &text);
    // Gone at once, without the fade-out.
    void hideRecoveryPreview();

public Q_SLOTS:
    // What the user does on the panel, for what it shows: close and copy come after the panel
    // put itself away (copy with the text it put on the clipboard), apply with the edited text.
    void close();
    void copy(const QString &text);
    void apply(const QString &text);
    // A reply's retry.
    void retry();
    // The user changed the text in the panel.
    void editText(const QString &text);
    // The pending-results capsule was tapped.
    void openPendingResults();
    // The completed capsule of the last delivered text was tapped.
    void openCompleted();
    // A stored recording offered for editing: its text waits like any other result (counted on
    // the capsule while the user is to open results), tied to its row for the user's edits.
    void presentHistoryRecording(const talvenor::Recording &recording);

    // What a reply run reports. A spoken reply took the insertion target and the panel, which
    // shows it while its draft is requested: for `context`, or for none when the target's
    // conversation could not be read; the panel names `targetAppName` and applying does `action`.
    void presentReply(const std::optional<talvenor::ActiveReplyContext> &context,
                      const std::optional<QString> &targetAppName, talvenor::TextResultAction action);
    // The reply of `context` has its draft (its suggestion), which applying writes as `action` says.
    void presentReplyDraft(const talvenor::ActiveReplyContext &context, talvenor::TextResultAction action);
    // The reply of the take `sessionID` was stored as the history row `rowID` (none: it was not).
    void keepReplyRow(const QUuid &sessionID, const std::optional<QUuid> &rowID);

    // A press put away the shown result to record anew: the panel fades out.
    void presentShownResultLeft();

Q_SIGNALS:
    void lookChanged(const talvenor::ResultPanelLook &look);
    // `count` results wait for the user to open them from the capsule (none: the user opened
    // them and no panel shows them; they keep waiting). Counted again whenever presenting them
    // is tried, so a count held back earlier may show now.
    void waitingResultsCounted(int count);
    // The result panel is about to show a text result: live typing's preview and the capsule
    // give way.
    void panelTaken();
    // The panel's text was written into its target, or copied to the clipboard (`message` says
    // so); `presentationEnded` follows.
    void resultWritten();
    void resultCopied(const QString &message);
    // The result panel's presentation ended.
    void presentationEnded();
    // The result panel shows `text`.
    void textResultShown(const QString &text);
    // The user closed the last result: nothing more is shown.
    void textResultsClosed();
    // A reply run gave the insertion target back.
    void replyPresentationEnded();
    // The user closed the reply on the panel (its presentation has ended), or asked for another
    // draft.
    void replyClosed();
    void replyRetryRequested();
    // The user closed live typing's preview.
    void recoveryPreviewClosed();

private:
    // Text results waiting to be shown, and those that may already be in their target.
    void appendTextResult(RecordingTextResult result);
    void appendQuietTextResult(RecordingTextResult result);
    // The delivered text the completed capsule opens when tapped (after the earlier quiet ones).
    // An uncertain text is set aside as quiet first.
    void noteCompletedResult(const RecordingTextResult &result);
    void openCompletedResult(const RecordingTextResult &result);

    // The result panel's close and copy actions for `result`; either lets the next waiting result
    // open at once. Ignored for a result no longer shown and while a write-back runs.
    void closeTextResult(const RecordingTextResult &result);
    void copyTextResult(const QString &text, const RecordingTextResult &result);

    // A reply-assistant run takes (or gives back) the result panel and the insertion target;
    // the queue waits while the run holds the target.
    void beginReplyPresentation(ActiveReplyContext context);
    void endReplyPresentation();
    // The panel shows what the write-back reports of the writes behind its actions, and the
    // results take in what became of each write.
    void showWritesOf(TextResultWriteBack &writeBack);
    // The text result as a write took it up or left it: its text as applied, and whether that
    // text may be in the field.
    void keepWrittenResult(const std::optional<RecordingTextResult> &written);
    // A write ended the presentation: the shown text, or the reply, is done with.
    void endWrittenPresentation();

    // The panel filled with `text` and shown; without `activating` it leaves the focus where it
    // is, so that the target application keeps a prepared selection.
    void showResult(const QString &text, bool activating);
    // The target's text to replace is selected: applying writes over it.
    void setReplacementSelectionReady(bool isReady);
    // The application the text was meant for; none without a target.
    void setTargetAppName(const std::optional<QString> &name);
    void setTargetAppIcon(const std::optional<QImage> &icon);
    // The text as the user has edited it so far.
    QString editableText() const;
    // What the panel's apply button does (and names).
    TextResultAction resultAction() const;
    void setResultAction(TextResultAction action);
    // While set the panel ignores its close and copy buttons.
    void setApplying(bool isApplying);
    // The explanation shown above the text; none hides it.
    void setDeliveryMessage(const std::optional<QString> &message);
    // Fades out.
    void dismiss();
    // Gone at once, without the fade-out, so that another application can take the focus.
    void hideAtOnce();
    // Shown again with its present text, as the active window when `activating`.
    void present(bool activating);
    bool isShown() const;
    // A reply: shown empty while its draft is requested, with the focus; its close and retry
    // are announced, its apply writes the draft back.
    void showReplyLoading();
    // The shown reply has its draft, to edit and apply.
    void showReplyDraft(const QString &draft);

    // A new presentation of the panel, shown.
    void showPanel(ResultPanelLook look);
    // The panel's content changed; a hidden panel keeps it for when it is presented again.
    void changePanel(const std::function<void(ResultPanelLook &)> &change);
    void setLook(const ResultPanelLook &look);
    void hidePanel(bool atOnce);

    bool isIdleForResults() const;
    bool isShowingActiveResult() const;
    bool isShowingCaptureInterruptionHint() const;
    // The panel, filled for `result`; with `selectionReady` its text to replace is selected in
    // the target and the panel leaves the focus there.
    void showResultPanel(const RecordingTextResult &result, bool selectionReady);
    // Selects the text a replacing result was written over, then shows the result.
    QCoro::Task<> prepareReplacement(RecordingTextResult result);
    // Waiting results let go of targets whose field can no longer take their text back.
    void releaseUnreachableTargets();
    // The panel's actions that write elsewhere (see TextResultWriteBack).
    QCoro::Task<> applyTextResult(QString text, RecordingTextResult result);
    QCoro::Task<> applyReplyDraft(QString text);

    Dependencies m_dependencies;
    const DictationStatus *m_dictation = nullptr;
    TextResultState m_results;
    std::unique_ptr<TextResultWriteBack> m_writeBack;

    ResultPanelLook m_look;
    // The panel's content while it is hidden: presenting it again shows this.
    ResultPanelLook m_content;
    // The text as the user edited it in the presentation shown; none: as presented.
    std::optional<QString> m_editedText;
    int m_presentations = 0;

    // The delivered text the completed capsule opens.
    std::optional<RecordingTextResult> m_completed;
    // The replacing result whose selection is being prepared, so that it is prepared once.
    std::optional<QUuid> m_preparingTextResultID;
    // The result whose text the panel holds: only its own text is taken back from the panel.
    std::optional<QUuid> m_panelTextResultID;
};

} // namespace talvenor
