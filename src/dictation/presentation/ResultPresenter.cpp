#include "dictation/presentation/ResultPresenter.h"

#include "dictation/presentation/ResultPanelMessage.h"
#include "dictation/take/DictationRun.h"
#include "dictation/take/DictationStatus.h"
#include "history/Recording.h"
#include "insertion/TextDeliveryService.h"
#include "insertion/TextInsertionTarget.h"

#include <QPointer>

namespace talvenor {

ResultPresenter::ResultPresenter(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    if (m_dependencies.resultPanel) {
        m_writeBack = std::make_unique<TextResultWriteBack>(
            *m_dependencies.resultPanel,
            TextResultWriteBack::Presentation{.state = m_results, .localized = m_dependencies.localized});
        showWritesOf(*m_writeBack);
    }
}

void ResultPresenter::showWritesOf(TextResultWriteBack &writeBack)
{
    connect(&writeBack, &TextResultWriteBack::actionFound, this, &ResultPresenter::setResultAction);
    // Out of the way at once, so that the target's application can take the focus for the write.
    connect(&writeBack, &TextResultWriteBack::writeStarted, this,
            [this](const std::optional<RecordingTextResult> &written) {
                m_results.isApplying = true;
                keepWrittenResult(written);
                setApplying(true);
                hideAtOnce();
            });
    connect(&writeBack, &TextResultWriteBack::writeEnded, this, [this] {
        m_results.isApplying = false;
        setApplying(false);
    });
    connect(&writeBack, &TextResultWriteBack::writeNeedsUser, this,
            [this](const QString &reason, const std::optional<RecordingTextResult> &written) {
                keepWrittenResult(written);
                setDeliveryMessage(reason);
                present(true);
            });
    // The presentation is over, and said how before the dictation carries on (idle, then the
    // queue when takes wait, else the next text result).
    connect(&writeBack, &TextResultWriteBack::textWritten, this,
            [this](const std::optional<RecordingTextResult> &setAside) {
                if (setAside)
                    m_results.quiet.append(*setAside);
                endWrittenPresentation();
                dismiss();
                Q_EMIT resultWritten();
                Q_EMIT presentationEnded();
            });
    connect(&writeBack, &TextResultWriteBack::textCopied, this, [this](const QString &message) {
        endWrittenPresentation();
        dismiss();
        Q_EMIT resultCopied(message);
        Q_EMIT presentationEnded();
    });
}

void ResultPresenter::keepWrittenResult(const std::optional<RecordingTextResult> &written)
{
    if (!written || !m_results.active || m_results.active->id != written->id)
        return;
    m_results.active->text = written->text;
    m_results.active->uncertain = written->uncertain;
}

void ResultPresenter::endWrittenPresentation()
{
    if (!m_results.activeReplyContext) {
        m_results.active.reset();
    } else {
        // A reply's presentation ends; a text result it pushed aside stays.
        m_results.activeReplyContext.reset();
        m_results.replyAssistantOwnsTarget = false;
    }
    m_results.requiresUserOpen = true;
}

ResultPresenter::~ResultPresenter() = default;

void ResultPresenter::follow(const DictationStatus *dictation)
{
    m_dictation = dictation;
}

bool ResultPresenter::isIdleForResults() const
{
    return !m_dictation || m_dictation->isIdleForResults();
}

bool ResultPresenter::isShowingCaptureInterruptionHint() const
{
    return m_dictation && m_dictation->isShowingCaptureInterruptionHint();
}

// ---- The look -----------------------------------------------------------------------------

void ResultPresenter::showPanel(ResultPanelLook look)
{
    look.presentation = ++m_presentations;
    m_content = look;
    m_editedText.reset();
    setLook(look);
}

void ResultPresenter::changePanel(const std::function<void(ResultPanelLook &)> &change)
{
    change(m_content);
    if (m_look.isShown()) {
        ResultPanelLook look = m_look;
        change(look);
        setLook(look);
    }
}

void ResultPresenter::setLook(const ResultPanelLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    Q_EMIT lookChanged(m_look);
}

void ResultPresenter::hidePanel(bool atOnce)
{
    if (m_look.isShown())
        m_content = m_look;
    setLook({.kind = ResultPanelLook::Kind::hidden, .presentation = m_content.presentation, .hidesAtOnce = atOnce});
}

void ResultPresenter::showResult(const QString &text, bool activating)
{
    showPanel({.kind = ResultPanelLook::Kind::result, .isActivating = activating, .text = text});
}

void ResultPresenter::setReplacementSelectionReady(bool isReady)
{
    changePanel([isReady](ResultPanelLook &look) { look.isSelectionReady = isReady; });
}

void ResultPresenter::setTargetAppName(const std::optional<QString> &name)
{
    changePanel([&name](ResultPanelLook &look) { look.targetAppName = name; });
}

void ResultPresenter::setTargetAppIcon(const std::optional<QImage> &icon)
{
    changePanel([&icon](ResultPanelLook &look) { look.targetAppIcon = icon; });
}

QString ResultPresenter::editableText() const
{
    return m_editedText.value_or(m_content.text);
}

TextResultAction ResultPresenter::resultAction() const
{
    return m_content.action;
}

void ResultPresenter::setResultAction(TextResultAction action)
{
    changePanel([action](ResultPanelLook &look) { look.action = action; });
}

void ResultPresenter::setApplying(bool isApplying)
{
    changePanel([isApplying](ResultPanelLook &look) { look.isApplying = isApplying; });
}

void ResultPresenter::setDeliveryMessage(const std::optional<QString> &message)
{
    changePanel([&message](ResultPanelLook &look) { look.deliveryMessage = message; });
}

void ResultPresenter::hideAtOnce()
{
    hidePanel(true);
}

void ResultPresenter::present(bool activating)
{
    ResultPanelLook look = m_look.isShown() ? m_look : m_content;
    if (!look.isShown())
        return;
    look.isActivating = activating;
    m_content = look;
    setLook(look);
}

void ResultPresenter::dismiss()
{
    hidePanel(false);
}

bool ResultPresenter::isShown() const
{
    return m_look.isShown();
}

void ResultPresenter::showReplyLoading()
{
    showPanel({.kind = ResultPanelLook::Kind::replyLoading, .isActivating = true});
}

void ResultPresenter::markReplyLoading()
{
    changePanel([](ResultPanelLook &look) {
        look.kind = ResultPanelLook::Kind::replyLoading;
        look.failureMessage.clear();
    });
}

void ResultPresenter::showReplyDraft(const QString &draft)
{
    m_editedText.reset();
    changePanel([&draft](ResultPanelLook &look) {
        look.kind = ResultPanelLook::Kind::replyDraft;
        look.text = draft;
        look.failureMessage.clear();
    });
}

void ResultPresenter::showReplyFailure(const QString &message)
{
    changePanel([&message](ResultPanelLook &look) {
        look.kind = ResultPanelLook::Kind::replyFailure;
        look.failureMessage = message;
    });
}

void ResultPresenter::showRecoveryPreview(const QString &text)
{
    showPanel({.kind = ResultPanelLook::Kind::recoveryPreview, .text = text});
}

void ResultPresenter::replaceRecoveryPreviewText(const QString &text)
{
    if (m_content.kind != ResultPanelLook::Kind::recoveryPreview)
        return;
    m_editedText.reset();
    changePanel([&text](ResultPanelLook &look) { look.text = text; });
}

void ResultPresenter::hideRecoveryPreview()
{
    if (m_content.kind == ResultPanelLook::Kind::recoveryPreview)
        hidePanel(true);
}

// ---- What the dictation reports -----------------------------------------------------------

void ResultPresenter::giveWayToRecording()
{
    // A reply holding the panel stays: only its own close or write-back gives the target back.
    if (!m_results.active || m_results.replyAssistantOwnsTarget)
        return;
    // The panel gives way to the new recording; its result, with the user's edits so far,
    // waits for the user to reopen it from the capsule.
    m_results.requiresUserOpen = true;
    if (m_dependencies.resultPanel && m_panelTextResultID == m_results.active->id)
        m_results.active->text = editableText();
    m_panelTextResultID.reset();
    dismiss();
}

void ResultPresenter::presentShownResultLeft()
{
    dismiss();
}

void ResultPresenter::dropEverything()
{
    m_panelTextResultID.reset();
    dismiss();
    // Dismissing the panel ends a reply presentation too.
    endReplyPresentation();
}

void ResultPresenter::presentOutcome(const DictationRunOutcome &outcome)
{
    switch (outcome.kind) {
    case DictationRunOutcome::Kind::delivered:
        noteCompletedResult(outcome.result);
        return;
    case DictationRunOutcome::Kind::reviewResult:
        appendTextResult(outcome.result);
        presentNextTextResult();
        return;
    case DictationRunOutcome::Kind::quietResult:
        appendQuietTextResult(outcome.result);
        return;
    case DictationRunOutcome::Kind::failedWithRetry:
    case DictationRunOutcome::Kind::nothingToShow:
    case DictationRunOutcome::Kind::hint:
        return;
    }
}

// ---- Text results -------------------------------------------------------------------------

void ResultPresenter::beginReplyPresentation(ActiveReplyContext context)
{
    m_results.activeReplyContext = std::move(context);
    m_results.replyAssistantOwnsTarget = true;
}

void ResultPresenter::endReplyPresentation()
{
    m_results.activeReplyContext.reset();
    m_results.replyAssistantOwnsTarget = false;
    Q_EMIT replyPresentationEnded();
}

void ResultPresenter::presentReply(const std::optional<ActiveReplyContext> &context,
                                   const std::optional<QString> &targetAppName, TextResultAction action)
{
    // An edit of the text result on screen is kept in that result when the reply takes the panel.
    if (m_results.active && isShown())
        m_results.active->text = editableText();
    m_results.replyAssistantOwnsTarget = true;
    if (context)
        beginReplyPresentation(*context);
    showReplyLoading();
    setTargetAppName(targetAppName);
    setResultAction(action);
}

void ResultPresenter::presentReplyDraft(const ActiveReplyContext &context, TextResultAction action)
{
    m_results.activeReplyContext = context;
    setResultAction(action);
    showReplyDraft(context.suggestion.value_or(QString()));
}

void ResultPresenter::keepReplyRow(const QUuid &sessionID, const std::optional<QUuid> &rowID)
{
    if (m_results.activeReplyContext && m_results.activeReplyContext->session.id == sessionID)
        m_results.activeReplyContext->historyRecordingID = rowID;
}

void ResultPresenter::appendTextResult(RecordingTextResult result)
{
    m_results.pending.append(std::move(result));
}

void ResultPresenter::appendQuietTextResult(RecordingTextResult result)
{
    m_results.quiet.append(std::move(result));
}

void ResultPresenter::noteCompletedResult(const RecordingTextResult &result)
{
    if (result.uncertain)
        appendQuietTextResult(result);
    m_completed = result;
}

void ResultPresenter::openCompleted()
{
    if (!m_completed)
        return;
    // The user asked to edit what was delivered.
    if (m_completed->replacesInsertion && !m_completed->uncertain)
        m_results.editedDeliveryID = m_completed->id;
    openCompletedResult(*m_completed);
}

void ResultPresenter::openCompletedResult(const RecordingTextResult &result)
{
    // The earlier texts that may already be in their targets come first, oldest first.
    for (RecordingTextResult &quiet : std::exchange(m_results.quiet.pending, {}))
        m_results.pending.append(std::move(quiet));
    m_results.pending.append(result);
    m_results.requiresUserOpen = false;
    presentNextTextResult();
}

QCoro::Task<> ResultPresenter::applyTextResult(QString text, RecordingTextResult result)
{
    if (m_writeBack)
        co_await m_writeBack->applyTextResult(std::move(text), std::move(result), resultAction());
}

QCoro::Task<> ResultPresenter::applyReplyDraft(QString text)
{
    if (m_writeBack)
        co_await m_writeBack->applyReplyDraft(std::move(text), resultAction());
}

void ResultPresenter::presentNextTextResult()
{
    if (!isIdleForResults())
        return;
    if (m_results.replyAssistantOwnsTarget || m_results.isApplying)
        return;
    releaseUnreachableTargets();
    const int count = int(m_results.pending.pending.size()) + (m_results.active ? 1 : 0);
    if (count < 1 || isShowingCaptureInterruptionHint())
        return;
    // Without a result panel every waiting result is counted, as it is while the user is to
    // open them.
    if (m_results.requiresUserOpen || !m_dependencies.resultPanel) {
        Q_EMIT waitingResultsCounted(count);
        return;
    }
    if (!m_results.active) {
        if (m_results.pending.pending.empty())
            return;
        m_results.active = m_results.pending.pending.front();
        m_results.pending.pending.erase(m_results.pending.pending.begin());
    }
    const RecordingTextResult active = *m_results.active;
    if (active.replacesInsertion && m_results.editedDeliveryID != active.id) {
        if (m_preparingTextResultID == active.id)
            return;
        m_preparingTextResultID = active.id;
        prepareReplacement(active);
        return;
    }
    showResultPanel(active, false);
}

QCoro::Task<> ResultPresenter::prepareReplacement(RecordingTextResult result)
{
    QPointer<ResultPresenter> self(this);
    QCoro::Task<bool> preparing = m_dependencies.resultPanel->delivery.prepareReplacementSelection(result.target);
    const bool isReady = co_await std::move(preparing);
    if (!self)
        co_return;
    // A recording, the queue or another panel action may have moved on meanwhile.
    if (m_results.active && m_results.active->id == result.id && isIdleForResults())
        showResultPanel(result, isReady);
    if (m_preparingTextResultID == result.id)
        m_preparingTextResultID.reset();
}

void ResultPresenter::showResultPanel(const RecordingTextResult &result, bool selectionReady)
{
    Q_EMIT panelTaken();

    // Showing fills the panel afresh, so its fields follow.
    showResult(result.text, !selectionReady);
    const bool isApplicationClosed = result.isApplicationClosed
        || (result.target && m_writeBack && !m_writeBack->isApplicationRunning(result.target));
    const std::optional<QString> messageKey = resultPanelMessage::keyFor(result, selectionReady, isApplicationClosed);
    setDeliveryMessage(messageKey ? std::optional(m_dependencies.localized(*messageKey)) : std::nullopt);
    setReplacementSelectionReady(selectionReady);
    const bool isEditedDelivery = result.replacesInsertion && m_results.editedDeliveryID == result.id;
    if (result.replacesInsertion && !isEditedDelivery)
        setResultAction(selectionReady ? TextResultAction::writeback : TextResultAction::copyOnly);
    else
        setResultAction(m_dependencies.resultPanel->delivery.writebackAvailability(
            result.target, isEditedDelivery, std::nullopt, !result.uncertain));
    setTargetAppName(result.target ? result.target->sourceContext.appName : std::nullopt);
    setTargetAppIcon(result.target ? result.target->appIcon : std::nullopt);
    m_panelTextResultID = result.id;

    Q_EMIT textResultShown(result.text);
}

bool ResultPresenter::isShowingActiveResult() const
{
    // A late tap of an earlier result's panel acts on nothing once another result is shown.
    return m_content.kind == ResultPanelLook::Kind::result && m_results.active
        && m_panelTextResultID == m_results.active->id;
}

void ResultPresenter::close()
{
    switch (m_content.kind) {
    case ResultPanelLook::Kind::result:
        if (isShowingActiveResult())
            closeTextResult(*m_results.active);
        return;
    case ResultPanelLook::Kind::replyLoading:
    case ResultPanelLook::Kind::replyDraft:
    case ResultPanelLook::Kind::replyFailure:
        hidePanel(false);
        m_results.requiresUserOpen = false;
        endReplyPresentation();
        Q_EMIT replyClosed();
        return;
    case ResultPanelLook::Kind::recoveryPreview:
        hidePanel(false);
        Q_EMIT recoveryPreviewClosed();
        return;
    case ResultPanelLook::Kind::hidden:
        return;
    }
}

void ResultPresenter::copy(const QString &text)
{
    // A reply's or a preview's copy only closes it; the text is on the clipboard.
    if (m_content.kind != ResultPanelLook::Kind::result) {
        close();
        return;
    }
    if (isShowingActiveResult())
        copyTextResult(text, *m_results.active);
}

void ResultPresenter::apply(const QString &text)
{
    if (m_content.isReply()) {
        applyReplyDraft(text);
        return;
    }
    // Recovered text cannot be applied: it is what failed to be typed in the first place.
    if (isShowingActiveResult())
        applyTextResult(text, *m_results.active);
}

void ResultPresenter::retry()
{
    if (m_content.isReply())
        Q_EMIT replyRetryRequested();
}

void ResultPresenter::editText(const QString &text)
{
    if (m_look.isShown() && text != m_content.text)
        m_editedText = text;
    else if (m_look.isShown())
        m_editedText.reset();
}

void ResultPresenter::closeTextResult(const RecordingTextResult &result)
{
    if (!m_results.active || m_results.active->id != result.id || m_results.isApplying)
        return;
    m_results.active.reset();
    m_panelTextResultID.reset();
    m_results.requiresUserOpen = false;
    // The panel put itself away as the user closed or copied.
    hidePanel(false);
    if (isIdleForResults())
        Q_EMIT textResultsClosed();
    presentNextTextResult();
}

void ResultPresenter::copyTextResult(const QString &text, const RecordingTextResult &result)
{
    if (!m_results.active || m_results.active->id != result.id)
        return;
    if (m_writeBack)
        m_writeBack->recordEditedText(text);
    closeTextResult(result);
}

void ResultPresenter::presentHistoryRecording(const Recording &recording)
{
    appendTextResult({.id = QUuid::createUuid(),
                      .text = recording.preferredText(),
                      .target = nullptr,
                      .historyRecordingID = recording.id,
                      .replacesInsertion = false,
                      .uncertain = false});
    presentNextTextResult();
}

void ResultPresenter::openPendingResults()
{
    m_results.requiresUserOpen = false;
    if (m_dependencies.resultPanel) {
        presentNextTextResult();
        return;
    }
    // No panel opens the results: the tap puts the count away, and the texts keep waiting (and
    // stay in history) until the next presentation counts them again.
    Q_EMIT waitingResultsCounted(0);
}

void ResultPresenter::releaseUnreachableTargets()
{
    // A target keeps the field's accessibility objects alive; once its application is gone or the
    // target is cancelled, the text can only be copied, so the result needs it no more.
    const auto isClosed = [this](const std::shared_ptr<TextInsertionTarget> &target) {
        return target && m_writeBack && !m_writeBack->isApplicationRunning(target);
    };
    for (RecordingTextResultQueue *queue : {&m_results.pending, &m_results.quiet}) {
        for (RecordingTextResult &result : queue->pending) {
            if (isClosed(result.target))
                result.isApplicationClosed = true;
            if (result.target && (result.target->isCancelled() || result.isApplicationClosed))
                result.target.reset();
        }
    }
}

} // namespace talvenor
