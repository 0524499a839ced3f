/*
 * Carries out the panel's apply button for a dictation result or a reply draft, and reports each
 * step by signal. An apply first asks the delivery service what is possible now, and goes on only
 * if that is what the button showed. It then either writes into the target or copies the text and
 * returns to the application, between writeStarted and writeEnded. The end is textWritten,
 * textCopied or writeNeedsUser, unless another presentation took over during a write. The
 * presentation state is only read here; the receivers of the signals keep it up to date.
 */
#include "dictation/presentation/TextResultWriteBack.h"

#include "history/HistoryStore.h"
#include "insertion/TextDeliveryService.h"
#include "insertion/TextInsertionService.h"
#include "insertion/TextInsertionTarget.h"
#include "session/DeliveryMessageKeys.h"
#include "dictation/take/TextResultState.h"

#include <QPointer>

#include <algorithm>

namespace talvenor {

namespace {

const QString kCopiedKey = QStringLiteral("overlay.copied");
const QString kCopiedSelectionUnavailableKey = QStringLiteral("overlay.copied_selection_unavailable");

// False for no id as well as for a row that is not in the list, so a caller may dereference the id
// once this returned true.
bool isHistoryRowListed(HistoryStore &history, const std::optional<QUuid> &id)
{
    return id && std::ranges::any_of(history.recordings(), [&](const Recording &row) { return row.id == *id; });
}

} // namespace

TextResultWriteBack::TextResultWriteBack(Dependencies dependencies, Presentation presentation, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_presentation(std::move(presentation))
{
}

// The text and the result are taken by value because the coroutine outlives the call: references
// to the caller's arguments could dangle after the first co_await.
QCoro::Task<> TextResultWriteBack::applyTextResult(QString text, RecordingTextResult result,
                                                   TextResultAction shownAction)
{
    // A reference, not a copy, so that the check after the write sees which result is active then,
    // not which one was when the button was pressed.
    const TextResultState &state = m_presentation.state;
    if (!state.active || state.active->id != result.id || state.isApplying)
        co_return;

    // A result that replaces earlier text is written only over the selection prepared for it,
    // or, opened to be edited, over the program's own text while the field still holds it.
    const bool isEditedDelivery = result.replacesInsertion && state.editedDeliveryID == result.id;
    // Three cases: a replacing result whose prepared selection still stands gives writeback; one
    // whose selection is gone gives copyOnly; anything else, an edited delivery included, is left
    // to writebackAvailability.
    const TextResultAction availability = result.replacesInsertion && !isEditedDelivery
        ? (m_dependencies.delivery.isReplacementSelectionCurrent(result.target) ? TextResultAction::writeback
                                                                                : TextResultAction::copyOnly)
        : m_dependencies.delivery.writebackAvailability(result.target, isEditedDelivery, std::nullopt,
                                                        !result.uncertain);
    // For example, the button offered writeback but the selection was lost since: copyOnly differs
    // from it, so the button changes and nothing is written or recorded by this press.
    if (availability != shownAction) {
        // The button now names what will happen; the user presses it again to go on.
        Q_EMIT actionFound(availability);
        co_return;
    }
    if (availability == TextResultAction::copyOnly)
        co_return;

    // Has to come before writeStarted: the edit is recognised by comparing with the active
    // result's text, which a receiver may replace with the applied text.
    recordEditedText(text);
    // The result as applied: the panel's text is its text from now on.
    RecordingTextResult written = *state.active;
    written.text = text;
    if (availability == TextResultAction::copyAndReturn) {
        co_await copyResultAndReturn(text, result.target, result.replacesInsertion, written);
        co_return;
    }

    Q_EMIT writeStarted(written);
    // The presenter may go away while the write runs. After the co_await nothing of this object,
    // `state` included, may be touched until the pointer has been checked.
    QPointer<TextResultWriteBack> self(this);
    const InsertionResult outcome = co_await m_dependencies.delivery.insert(
        text, result.target, result.replacesInsertion, false, TextInsertionIntent::returnAndWrite);
    if (!self)
        co_return;
    // Sent before the check for a newer presentation, so that each writeStarted gets its end even
    // when the outcome no longer concerns the panel.
    Q_EMIT writeEnded();
    if (!state.active || state.active->id != result.id)
        co_return; // a newer presentation owns the panel

    if (requiresAttention(outcome)) {
        // The target is shared, so whatever else holds the same one sees this mark too.
        if (result.target)
            result.target->writebackUnavailable = true;
        // The copy sends its own writeStarted and writeEnded, so receivers see a second pair for
        // the same press.
        if (result.replacesInsertion && (outcome == InsertionResult::retryable || outcome == InsertionResult::notInserted)) {
            // Nothing was written over the earlier text: the user pastes over it instead.
            co_await copyResultAndReturn(text, result.target, true, written);
            co_return;
        }
        written.uncertain = leavesUncertainText(outcome);
        presentAgainAfter(outcome, result.target, written);
        co_return;
    }
    // Stays empty for a confirmed write. When the events went out but nothing confirmed them, the
    // text travels along under the same id, so that it is not lost if it never arrived.
    std::optional<RecordingTextResult> setAside;
    if (outcome == InsertionResult::eventsSentUnverified)
        setAside = RecordingTextResult{result.id, text, result.target, result.historyRecordingID, false, true};
    Q_EMIT textWritten(setAside);
}

// Same course as applyTextResult, but the target comes from the active reply, and no result
// accompanies the signals until the text is written.
QCoro::Task<> TextResultWriteBack::applyReplyDraft(QString text, TextResultAction shownAction)
{
    const TextResultState &state = m_presentation.state;
    if (state.isApplying || !state.activeReplyContext)
        co_return;
    // Copied, since the active reply can be replaced or cleared during the write; the copy also
    // keeps the target alive and the session id at hand for the comparison afterwards.
    const ActiveReplyContext context = *state.activeReplyContext;
    const std::shared_ptr<TextInsertionTarget> target = context.session.insertionTarget;
    // What the composer held when the reply was asked for: only that is ever written over.
    const QString expected = context.target.draftText;

    const TextResultAction availability = m_dependencies.delivery.writebackAvailability(target, false, expected, true);
    if (availability != shownAction) {
        Q_EMIT actionFound(availability);
        co_return;
    }
    if (availability == TextResultAction::copyOnly)
        co_return;

    // An unchanged draft leaves the row as the reply run wrote it.
    if (isHistoryRowListed(m_dependencies.history, context.historyRecordingID)
        && (!context.suggestion || *context.suggestion != text))
        m_dependencies.history.updateUserEditedText(*context.historyRecordingID, text);

    if (availability == TextResultAction::copyAndReturn) {
        co_await copyResultAndReturn(text, target, false, std::nullopt);
        co_return;
    }

    Q_EMIT writeStarted(std::nullopt);
    QPointer<TextResultWriteBack> self(this);
    const InsertionResult outcome = co_await m_dependencies.delivery.returnAndWrite(text, target, expected);
    if (!self)
        co_return;
    Q_EMIT writeEnded();
    // Compares the session, not just whether a reply is active: another reply may have taken the
    // panel meanwhile.
    if (!state.activeReplyContext || state.activeReplyContext->session.id != context.session.id)
        co_return;

    if (requiresAttention(outcome)) {
        if (target)
            target->writebackUnavailable = true;
        presentAgainAfter(outcome, target, std::nullopt);
        co_return;
    }
    std::optional<RecordingTextResult> setAside;
    if (outcome == InsertionResult::eventsSentUnverified)
        setAside = RecordingTextResult{context.session.id, text, target, context.historyRecordingID, false, true};
    Q_EMIT textWritten(setAside);
}

// `result` is empty for a reply. `selectInsertedRange` asks for the earlier text to be selected
// again, so that the user's paste replaces it.
QCoro::Task<> TextResultWriteBack::copyResultAndReturn(QString text, std::shared_ptr<TextInsertionTarget> target,
                                                       bool selectInsertedRange,
                                                       std::optional<RecordingTextResult> result)
{
    Q_EMIT writeStarted(result);
    QPointer<TextResultWriteBack> self(this);
    const CopyAndReturnOutcome outcome = co_await m_dependencies.delivery.copyAndReturn(text, target, selectInsertedRange);
    if (!self)
        co_return;
    Q_EMIT writeEnded();
    // Asked anew after the wait, because the application may have quit meanwhile.
    Q_EMIT actionFound(isApplicationRunning(target) ? TextResultAction::copyAndReturn : TextResultAction::copyOnly);

    // The first three outcomes finish with textCopied, differing only in the message; the other
    // three hand the text back to the user through writeNeedsUser.
    switch (outcome) {
    case CopyAndReturnOutcome::returned:
    case CopyAndReturnOutcome::selectionRestored:
        Q_EMIT textCopied(m_presentation.localized(kCopiedKey));
        break;
    case CopyAndReturnOutcome::selectionUnavailable:
        Q_EMIT textCopied(m_presentation.localized(kCopiedSelectionUnavailableKey));
        break;
    case CopyAndReturnOutcome::applicationUnavailable:
        // Nothing was copied: there is no application to go back to.
        presentAgainWith(deliverymessagekeys::kApplicationClosedKey, result);
        break;
    case CopyAndReturnOutcome::returnFailed:
        presentAgainWith(deliverymessagekeys::kReturnFailedKey, result);
        break;
    case CopyAndReturnOutcome::copyFailed:
        presentAgainWith(deliverymessagekeys::kCopyFailedKey, result);
        break;
    }
}

// Stores only a real correction: with "Hello" active, "Hello" and an empty text change nothing,
// while "Hello." updates the row, provided it is still listed.
void TextResultWriteBack::recordEditedText(const QString &text)
{
    const std::optional<RecordingTextResult> &active = m_presentation.state.active;
    if (!active || text.isEmpty() || text == active->text)
        return;
    if (!isHistoryRowListed(m_dependencies.history, active->historyRecordingID))
        return;
    // The row is updated first, so the queued snapshot runs with the correction in place. Qt drops
    // the queued call if this object is destroyed before it runs.
    m_dependencies.history.updateUserEditedText(*active->historyRecordingID, text);
    // The correction reaches the context memory, once control is back in the event loop.
    QMetaObject::invokeMethod(
        this, [generate = m_dependencies.generateSnapshot] { generate(); }, Qt::QueuedConnection);
}

bool TextResultWriteBack::isApplicationRunning(const std::shared_ptr<TextInsertionTarget> &target) const
{
    return target && m_dependencies.delivery.insertion().runningApplication(target->applicationIdentity).has_value();
}

// An uncertain outcome with the application running gives copyAndReturn and the uncertain message;
// with it closed, copyOnly and the closed message. Without a target the action is copyOnly too,
// but the message still follows the outcome.
void TextResultWriteBack::presentAgainAfter(InsertionResult outcome, const std::shared_ptr<TextInsertionTarget> &target,
                                            const std::optional<RecordingTextResult> &result)
{
    const bool isRunning = isApplicationRunning(target);
    Q_EMIT actionFound(isRunning ? TextResultAction::copyAndReturn : TextResultAction::copyOnly);
    const bool mayBeWritten = outcome == InsertionResult::provisional || outcome == InsertionResult::uncertain;
    // Of an application that has been closed, nothing it held is left to check.
    using namespace deliverymessagekeys;
    presentAgainWith(target && !isRunning ? kApplicationClosedKey : mayBeWritten ? kUncertainKey : kUnavailableKey,
                     result);
}

// Callers send actionFound first, so the button already names the right action when the panel
// comes back with the message.
void TextResultWriteBack::presentAgainWith(const QString &messageKey, const std::optional<RecordingTextResult> &result)
{
    Q_EMIT writeNeedsUser(m_presentation.localized(messageKey), result);
}

} // namespace talvenor
