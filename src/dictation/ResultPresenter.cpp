/*
 * Holds text results and replies in m_results and brings them to the user, on the result panel or
 * as a count on the capsule. A result to review comes in through presentOutcome, waits in a queue,
 * becomes the active one in presentNextTextResult and reaches the panel through showResultPanel;
 * closing it calls presentNextTextResult again. Panel updates go to the real panel, when there is
 * one, and into a ResultPanelLook, so listeners of lookChanged follow along even without a panel.
 * Writes into other applications are left to TextResultWriteBack, which works on the same
 * m_results.
 */
#include "dictation/ResultPresenter.h"

#include "dictation/CapsulePresenter.h"
#include "dictation/Dictation.h"
#include "dictation/DictationRun.h"
#include "history/Recording.h"
#include "insertion/TextDeliveryService.h"
#include "insertion/TextInsertionTarget.h"

#include <QPointer>

namespace talvenor {

// Live typing's recovery preview: the calls go to the preview on screen, when there is one, and
// show on the result panel's look.
class ResultPresenter::Preview final : public RecoveryPreviewPanel {
public:
    Preview(ResultPresenter &presenter, RecoveryPreviewPanel *view)
        : m_presenter(presenter)
        , m_view(view)
    {
    }

    // Only the view receives `onClose`; without one the callback is dropped and just the look
    // changes.
    void showRecovering(const QString &text, std::function<void()> onClose) override
    {
        if (m_view)
            m_view->showRecovering(text, std::move(onClose));
        m_presenter.showPanel({.kind = ResultPanelLook::Kind::recoveryPreview, .text = text});
    }
    void setEditableText(const QString &text) override
    {
        if (m_view)
            m_view->setEditableText(text);
        m_presenter.changePanel([&text](ResultPanelLook &look) { look.text = text; });
    }
    void hideAtOnce() override
    {
        if (m_view)
            m_view->hideAtOnce();
        m_presenter.hidePanel(true);
    }

private:
    ResultPresenter &m_presenter;
    // Null when there is no preview on screen; the calls then change only the presenter's look.
    RecoveryPreviewPanel *m_view;
};

// The initializers of m_view and m_recoveryPreview read m_dependencies, so it has to be declared
// before them in the class.
ResultPresenter::ResultPresenter(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_view(m_dependencies.resultPanel ? &m_dependencies.resultPanel->panel : nullptr)
    , m_recoveryPreview(std::make_unique<Preview>(*this, m_dependencies.recoveryView))
{
    // Without a result panel there is no write-back either, which is why every use of m_writeBack
    // checks it first.
    if (m_dependencies.resultPanel) {
        TextResultWriteBack::Dependencies writes = *m_dependencies.resultPanel;
        QPointer<ResultPresenter> self(this);
        // The write-back gets this presenter as its panel, not the view behind it, so what it
        // shows also reaches the look. It shares m_results by reference and therefore sees the
        // same active result and isApplying flag.
        m_writeBack = std::make_unique<TextResultWriteBack>(
            TextResultWriteBack::Dependencies{.delivery = writes.delivery,
                                              .panel = *this,
                                              .history = writes.history,
                                              .generateSnapshot = writes.generateSnapshot},
            TextResultWriteBack::Presentation{m_results, m_dependencies.capsule, m_dependencies.localized, [self] {
                                                  if (self)
                                                      Q_EMIT self->presentationEnded();
                                              }});
    }
}

// Defined here because Preview is complete only in this file, and destroying its unique_ptr needs
// the full type.
ResultPresenter::~ResultPresenter() = default;

RecoveryPreviewPanel &ResultPresenter::recoveryPreview() const
{
    return *m_recoveryPreview;
}

void ResultPresenter::follow(const Dictation *dictation)
{
    m_dictation = dictation;
}

// With no dictation to follow, nothing can be in the way, so results may be shown.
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
    // Each showing gets a new number, so two showings of the same text can be told apart. The new
    // look replaces m_content as a whole: message, icon or action of an earlier result do not
    // carry over, and must be set after this call.
    look.presentation = ++m_presentations;
    m_content = look;
    setLook(look);
}

// Applies one change to the kept content and, while the panel is shown, to the visible look. On a
// hidden panel only m_content changes, so a draft arriving then does not reopen it; a later
// present() shows it.
void ResultPresenter::changePanel(const std::function<void(ResultPanelLook &)> &change)
{
    change(m_content);
    if (m_look.isShown()) {
        // The change is made on a copy so that setLook can compare it with the current look and
        // emit lookChanged once, or not at all when nothing differs.
        ResultPanelLook look = m_look;
        change(look);
        setLook(look);
    }
}

void ResultPresenter::setLook(const ResultPanelLook &look)
{
    if (look == m_look)
        return;
    // Stored before the signal, so a handler that asks the presenter already gets the new state.
    m_look = look;
    Q_EMIT lookChanged(m_look);
}

void ResultPresenter::hidePanel(bool atOnce)
{
    // Keeps the last visible look for present(). The check matters when hiding twice: the second
    // call would otherwise overwrite the kept content with a hidden look.
    if (m_look.isShown())
        m_content = m_look;
    // The hidden look carries the number of the presentation it ends, but none of its text.
    setLook({.kind = ResultPanelLook::Kind::hidden, .presentation = m_content.presentation, .hidesAtOnce = atOnce});
}

void ResultPresenter::showResult(const QString &text, bool activating, TextResultPanelActions actions)
{
    if (m_view)
        m_view->showResult(text, activating, std::move(actions));
    // The actions go to the view alone; the look holds only what is to be seen.
    showPanel({.kind = ResultPanelLook::Kind::result, .isActivating = activating, .text = text});
}

void ResultPresenter::setReplacementSelectionReady(bool isReady)
{
    if (m_view)
        m_view->setReplacementSelectionReady(isReady);
    changePanel([isReady](ResultPanelLook &look) { look.isSelectionReady = isReady; });
}

void ResultPresenter::setTargetAppName(const std::optional<QString> &name)
{
    if (m_view)
        m_view->setTargetAppName(name);
    changePanel([&name](ResultPanelLook &look) { look.targetAppName = name; });
}

void ResultPresenter::setTargetAppIcon(const std::optional<QImage> &icon)
{
    if (m_view)
        m_view->setTargetAppIcon(icon);
    changePanel([&icon](ResultPanelLook &look) { look.targetAppIcon = icon; });
}

QString ResultPresenter::editableText() const
{
    // The user's edits live in the panel.
    return m_view ? m_view->editableText() : m_content.text;
}

TextResultAction ResultPresenter::resultAction() const
{
    // Without a view the answer comes from m_content rather than m_look, because a hidden look has
    // lost the action while the content still has it.
    return m_view ? m_view->resultAction() : m_content.action;
}

void ResultPresenter::setResultAction(TextResultAction action)
{
    if (m_view)
        m_view->setResultAction(action);
    changePanel([action](ResultPanelLook &look) { look.action = action; });
}

void ResultPresenter::setApplying(bool isApplying)
{
    if (m_view)
        m_view->setApplying(isApplying);
    changePanel([isApplying](ResultPanelLook &look) { look.isApplying = isApplying; });
}

void ResultPresenter::setDeliveryMessage(const std::optional<QString> &message)
{
    if (m_view)
        m_view->setDeliveryMessage(message);
    changePanel([&message](ResultPanelLook &look) { look.deliveryMessage = message; });
}

void ResultPresenter::hideAtOnce()
{
    if (m_view)
        m_view->hideAtOnce();
    hidePanel(true);
}

void ResultPresenter::present(bool activating)
{
    if (m_view)
        m_view->present(activating);
    // Brings back what was last shown, with the edits made to the content since. It keeps the
    // presentation number, as this is the same showing again. When nothing was ever shown, the
    // content itself is of the hidden kind and there is nothing to bring back.
    ResultPanelLook look = m_look.isShown() ? m_look : m_content;
    if (!look.isShown())
        return;
    look.isActivating = activating;
    m_content = look;
    setLook(look);
}

void ResultPresenter::dismiss()
{
    if (m_view)
        m_view->dismiss();
    // Differs from hideAtOnce only in the flag passed on, which tells whoever draws the look that
    // it need not vanish at once.
    hidePanel(false);
}

bool ResultPresenter::isShown() const
{
    return m_view ? m_view->isShown() : m_look.isShown();
}

void ResultPresenter::showReplyLoading(ReplyPanelActions actions)
{
    if (m_view)
        m_view->showReplyLoading(std::move(actions));
    // Starts a new presentation, while markReplyLoading, showReplyDraft and showReplyFailure
    // change the current one. A failed draft that is retried thus goes from loading to failure,
    // loading and draft under one number.
    showPanel({.kind = ResultPanelLook::Kind::replyLoading, .isActivating = true});
}

void ResultPresenter::markReplyLoading()
{
    if (m_view)
        m_view->markReplyLoading();
    // Clears the old failure but leaves `text`, so the content still holds an earlier draft while
    // the next one is loading.
    changePanel([](ResultPanelLook &look) {
        look.kind = ResultPanelLook::Kind::replyLoading;
        look.failureMessage.clear();
    });
}

void ResultPresenter::showReplyDraft(const QString &draft)
{
    if (m_view)
        m_view->showReplyDraft(draft);
    changePanel([&draft](ResultPanelLook &look) {
        look.kind = ResultPanelLook::Kind::replyDraft;
        look.text = draft;
        look.failureMessage.clear();
    });
}

void ResultPresenter::showReplyFailure(const QString &message)
{
    if (m_view)
        m_view->showReplyFailure(message);
    changePanel([&message](ResultPanelLook &look) {
        look.kind = ResultPanelLook::Kind::replyFailure;
        look.failureMessage = message;
    });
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
    // Saves the edits before dismiss(). The id check is needed because the active result may not
    // be on the panel yet, for instance while its replacement is being prepared; the panel's text
    // would then belong to another result.
    if (m_dependencies.resultPanel && m_panelTextResultID == m_results.active->id)
        m_results.active->text = editableText();
    // From here on, late taps on this panel's buttons do nothing.
    m_panelTextResultID.reset();
    dismiss();
}

void ResultPresenter::dropEverything()
{
    // Only the panel and the reply presentation end here; the active result and the queues in
    // m_results stay as they are.
    m_panelTextResultID.reset();
    dismiss();
    // Dismissing the panel ends a reply presentation too.
    endReplyPresentation();
}

void ResultPresenter::presentOutcome(const DictationRunOutcome &outcome)
{
    // Only a result for review asks for the panel. A delivered one is remembered for
    // openCompleted, a quiet one is set aside until then, and a failure with retry leaves no
    // result to show.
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
        return;
    }
}

// ---- Text results -------------------------------------------------------------------------

void ResultPresenter::beginReplyPresentation(ActiveReplyContext context)
{
    m_results.activeReplyContext = std::move(context);
    // While this is set, presentNextTextResult returns early, so text results wait until the reply
    // has ended.
    m_results.replyAssistantOwnsTarget = true;
}

void ResultPresenter::endReplyPresentation()
{
    m_results.activeReplyContext.reset();
    m_results.replyAssistantOwnsTarget = false;
    m_results.replyFallbackPermissionDenied = false;
    // Emitted after the reply state is cleared, so a handler may present the next result. It is
    // also sent when no reply was active.
    Q_EMIT replyPresentationEnded();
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
    // Replaces the previous one: only the latest delivered result can be opened again.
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
    // Opening is the user's own request, so the panel may come up instead of the capsule's count.
    m_results.requiresUserOpen = false;
    presentNextTextResult();
}

// The parameters are taken by value because the coroutine can outlive the caller's copies,
// including the active result. Without a write-back it ends without doing anything.
QCoro::Task<> ResultPresenter::applyTextResult(QString text, RecordingTextResult result)
{
    if (m_writeBack)
        co_await m_writeBack->applyTextResult(std::move(text), std::move(result));
}

QCoro::Task<> ResultPresenter::applyReplyDraft(QString text)
{
    if (m_writeBack)
        co_await m_writeBack->applyReplyDraft(std::move(text));
}

QCoro::Task<> ResultPresenter::copyResultAndReturn(QString text, std::shared_ptr<TextInsertionTarget> target,
                                                   bool selectInsertedRange)
{
    if (m_writeBack)
        co_await m_writeBack->copyResultAndReturn(std::move(text), std::move(target), selectInsertedRange);
}

// The one way a waiting result gets on screen. It may be called at any time: it returns without a
// change of the active result when the dictation is busy, a reply holds the panel or a write is
// under way, so callers need not check first.
void ResultPresenter::presentNextTextResult()
{
    if (!isIdleForResults())
        return;
    if (m_results.replyAssistantOwnsTarget || m_results.isApplying)
        return;
    // Done before anything is shown, so a result does not reach the panel with a target that is
    // already gone.
    releaseUnreachableTargets();
    // The active result counts as waiting too: one active and two pending make 3.
    const int count = int(m_results.pending.pending.size()) + (m_results.active ? 1 : 0);
    if (count < 1 || isShowingCaptureInterruptionHint())
        return;
    // Without a result panel the capsule counts every waiting result, as it does while the user
    // is to open them.
    if (m_results.requiresUserOpen || !m_dependencies.resultPanel) {
        if (m_dependencies.capsule.showPendingResults(count))
            Q_EMIT pendingResultsShown();
        return;
    }
    // A result that gave way to a recording is still active and is shown again first; otherwise
    // the oldest pending one is taken.
    if (!m_results.active) {
        if (m_results.pending.pending.empty())
            return;
        m_results.active = m_results.pending.pending.front();
        m_results.pending.pending.erase(m_results.pending.pending.begin());
    }
    // A copy, so the result stays valid even if a handler of the signals sent while showing it
    // changes m_results.active.
    const RecordingTextResult active = *m_results.active;
    if (active.replacesInsertion && m_results.editedDeliveryID != active.id) {
        // Its selection is already being prepared, and that run will show the panel; a second one
        // would select again.
        if (m_preparingTextResultID == active.id)
            return;
        // Set before the call, since a QCoro task runs at once up to its first suspension and may
        // even finish there. Set afterwards, the mark would stay and block this result.
        m_preparingTextResultID = active.id;
        prepareReplacement(active);
        return;
    }
    showResultPanel(active, false);
}

QCoro::Task<> ResultPresenter::prepareReplacement(RecordingTextResult result)
{
    // The presenter may be destroyed during the wait, so no member is touched after it until
    // `self` is checked.
    QPointer<ResultPresenter> self(this);
    QCoro::Task<bool> preparing = m_dependencies.resultPanel->delivery.prepareReplacementSelection(result.target);
    const bool isReady = co_await std::move(preparing);
    if (!self)
        co_return;
    // A recording, the queue or another panel action may have moved on meanwhile.
    if (m_results.active && m_results.active->id == result.id && isIdleForResults())
        showResultPanel(result, isReady);
    // Cleared even when the panel was not shown, so a later presentation can prepare this result
    // again. The comparison leaves the mark of a newer preparation alone.
    if (m_preparingTextResultID == result.id)
        m_preparingTextResultID.reset();
}

void ResultPresenter::showResultPanel(const RecordingTextResult &result, bool selectionReady)
{
    Q_EMIT panelTaken();
    m_dependencies.capsule.hide();

    // Showing fills the panel afresh, so its fields follow. A late tap of an earlier result's
    // panel is its own: it acts on nothing once another result is shown.
    QPointer<ResultPresenter> self(this);
    // Copied because the callbacks outlive the `result` reference.
    const QUuid id = result.id;
    const auto isShowing = [self, id] { return self && self->m_panelTextResultID == id; };
    showResult(result.text, !selectionReady,
               {.close = [self, isShowing] {
                    if (isShowing())
                        self->close();
                },
                .copy = [self, isShowing](const QString &text) {
                    if (isShowing())
                        self->copy(text);
                },
                .apply = [self, isShowing](const QString &text) {
                    if (isShowing())
                        self->apply(text);
                }});
    // The first match wins: a ready selection hides the uncertain note. A result that replaces an
    // insertion, is not uncertain and has no ready selection gets no message.
    std::optional<QString> message;
    if (selectionReady)
        message = m_dependencies.localized(QStringLiteral("insertion.selection_ready"));
    else if (result.uncertain)
        message = m_dependencies.localized(QStringLiteral("insertion.uncertain"));
    else if (!result.replacesInsertion && result.target)
        message = m_dependencies.localized(QStringLiteral("insertion.unavailable"));
    // Without a target nothing tried to write the text (a history row, a take without a field):
    // the panel claims no failed write.
    setDeliveryMessage(message);
    setReplacementSelectionReady(selectionReady);
    // A replacement can be written back only over a ready selection, else it can just be copied.
    // For an edited delivery or an ordinary result the delivery service decides from the target.
    const bool isEditedDelivery = result.replacesInsertion && m_results.editedDeliveryID == result.id;
    if (result.replacesInsertion && !isEditedDelivery)
        setResultAction(selectionReady ? TextResultAction::writeback : TextResultAction::copyOnly);
    else
        setResultAction(m_dependencies.resultPanel->delivery.writebackAvailability(
            result.target, isEditedDelivery, std::nullopt, !result.uncertain));
    setTargetAppName(result.target ? result.target->sourceContext.appName : std::nullopt);
    setTargetAppIcon(result.target ? result.target->appIcon : std::nullopt);
    // Set once the panel is filled; this is what makes the callbacks above act for this result.
    m_panelTextResultID = result.id;

    Q_EMIT textResultShown(result.text);
}

void ResultPresenter::close()
{
    if (m_results.active)
        closeTextResult(*m_results.active);
}

void ResultPresenter::copy(const QString &text)
{
    if (m_results.active)
        copyTextResult(text, *m_results.active);
}

void ResultPresenter::apply(const QString &text)
{
    // The active result is copied into the coroutine, so it stays valid there once
    // m_results.active is reset. The task is not awaited.
    if (m_results.active)
        applyTextResult(text, *m_results.active);
}

void ResultPresenter::closeTextResult(const RecordingTextResult &result)
{
    // Ignores a close for a result that is no longer active, and any close during a write, whose
    // outcome still needs the active result.
    if (!m_results.active || m_results.active->id != result.id || m_results.isApplying)
        return;
    // `result` may refer to m_results.active itself, as it does when called from close(), so it
    // must not be read after this reset.
    m_results.active.reset();
    m_panelTextResultID.reset();
    m_results.requiresUserOpen = false;
    // The panel put itself away as the user closed or copied.
    hidePanel(false);
    // Reported before the next result is presented, so listeners hear of the end of this one
    // first.
    if (isIdleForResults())
        Q_EMIT textResultsClosed();
    presentNextTextResult();
}

void ResultPresenter::copyTextResult(const QString &text, const RecordingTextResult &result)
{
    if (!m_results.active || m_results.active->id != result.id)
        return;
    // Has to come before closeTextResult, which resets the active result whose edit is being
    // recorded.
    if (m_writeBack)
        m_writeBack->recordEditedText(text);
    closeTextResult(result);
}

void ResultPresenter::presentHistoryRecording(const Recording &recording)
{
    // The new id makes each opening a result of its own, even for the same recording. The result
    // joins the end of the queue, so it waits behind an active one.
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
    // Cleared first, or presentNextTextResult would only show the count again.
    m_results.requiresUserOpen = false;
    if (m_dependencies.resultPanel) {
        presentNextTextResult();
        return;
    }
    // No panel opens the results: the tap puts the count away, and the texts keep waiting (and
    // stay in history) until the next presentation counts them again.
    m_dependencies.capsule.hide();
}

void ResultPresenter::releaseUnreachableTargets()
{
    // A target keeps the field's accessibility objects alive; once its application is gone or the
    // target is cancelled, the text can only be copied, so the result needs it no more.
    const auto isUnreachable = [this](const std::shared_ptr<TextInsertionTarget> &target) {
        // Without a write-back there is no check for a running application, and only cancelled
        // targets are released.
        return target && (target->isCancelled() || (m_writeBack && !m_writeBack->isApplicationRunning(target)));
    };
    // Only the target is dropped: the text keeps its place in the queue. The active result is not
    // visited.
    for (RecordingTextResultQueue *queue : {&m_results.pending, &m_results.quiet}) {
        for (RecordingTextResult &result : queue->pending) {
            if (isUnreachable(result.target))
                result.target.reset();
        }
    }
}

} // namespace talvenor
