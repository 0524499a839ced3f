/*
 * Runs in two stages: the text goes to the clipboard and the application is brought to the front,
 * then, on request, the range inserted earlier is selected again. Each stage starts only when the
 * one before it succeeded, and the outcome tells how far the run came. The selection stage polls
 * until the application is in front, checking in each round that the field still shows the
 * target's baseline. The coroutines hold the target by shared pointer, so it outlives their waits,
 * while this object may not.
 */
#include "insertion/TextCopyAndReturn.h"

#include "insertion/TextInsertionBackend.h"
#include "insertion/TextInsertionService.h"
#include "insertion/TextRangeEdits.h"

#include <QPointer>

namespace talvenor {

TextCopyAndReturn::TextCopyAndReturn(TextInsertionService &service, QObject *parent)
    : QObject(parent)
    , m_service(service)
{
}

QCoro::Task<CopyAndReturnOutcome> TextCopyAndReturn::copyAndReturn(QString text,
                                                                   std::shared_ptr<TextInsertionTarget> target,
                                                                   bool restoresSelection)
{
    if (!target)
        co_return CopyAndReturnOutcome::applicationUnavailable;
    if (!m_service.runningApplication(target->applicationIdentity)) {
        m_service.log(*target, QStringLiteral("copy_return=app_unavailable"));
        co_return CopyAndReturnOutcome::applicationUnavailable;
    }
    // Copied before the switch, so a failed copy leaves the user where they are, and a failed
    // return still leaves the text on the clipboard.
    if (!m_service.backend().clipboard().writeText(text)) {
        m_service.log(*target, QStringLiteral("copy_return=copy_failed"));
        co_return CopyAndReturnOutcome::copyFailed;
    }
    // This object can be destroyed during the wait; m_service is reached through it, so the check
    // comes before the log.
    QPointer<TextCopyAndReturn> self(this);
    const bool isBack = co_await m_service.activateAndWaitFrontmost(target->applicationIdentity);
    if (!self)
        co_return CopyAndReturnOutcome::returnFailed;
    m_service.log(*target, QStringLiteral("copy_return=%1").arg(isBack ? "returned" : "return_failed"));
    if (!isBack)
        co_return CopyAndReturnOutcome::returnFailed;
    if (!restoresSelection)
        co_return CopyAndReturnOutcome::returned;
    co_return co_await restoreSelection(target);
}

// Reached only after the application came back, so the clipboard and the return still stand.
CopyAndReturnOutcome TextCopyAndReturn::selectionUnavailable(const TextInsertionTarget &target, const char *reason)
{
    m_service.log(target, QStringLiteral("copy_return_selection=unavailable reason=%1").arg(QLatin1String(reason)));
    return CopyAndReturnOutcome::selectionUnavailable;
}

bool TextCopyAndReturn::isSelectionTargetIntact(const TextInsertionTarget &target)
{
    TextInsertionBackend &backend = m_service.backend();
    return !target.isCancelled() && target.isClean() && target.element && target.window
        && backend.isElementValid(target.element, target.window, target.processIdentifier)
        && backend.runningApplication(target.processIdentifier) && target.baseline
        && m_service.fieldShows(target.element, *target.baseline);
}

QCoro::Task<CopyAndReturnOutcome> TextCopyAndReturn::restoreSelection(std::shared_ptr<TextInsertionTarget> target)
{
    TextInsertionBackend &backend = m_service.backend();
    // The edited string is thrown away: the call only tests that the inserted range fits the
    // baseline. Activation comes last, so a failed check moves no focus.
    const bool isPrepared = target->baseline && target->insertedRange && m_service.isTargetWritable(*target)
        && isSelectionTargetIntact(*target) && replaceUTF16Range(*target->baseline, *target->insertedRange, QString())
        && backend.activateApplication(target->processIdentifier);
    if (!isPrepared)
        co_return selectionUnavailable(*target, "target_changed");
    backend.raiseWindowAndFocus(target->window, target->element);

    QPointer<TextCopyAndReturn> self(this);
    // With 500 ms and a 25 ms poll, this allows about 20 rounds.
    const MonotonicTime deadline = m_service.clock().monotonicNow() + kSelectionTimeout;
    while (true) {
        if (m_service.clock().monotonicNow() >= deadline)
            co_return selectionUnavailable(*target, "timeout");
        if (!isSelectionTargetIntact(*target))
            co_return selectionUnavailable(*target, "target_changed");
        const std::optional<RunningApplication> frontmost = backend.frontmostApplication();
        if (!m_service.runningApplication(target->applicationIdentity) || !frontmost
            || frontmost->processId != target->applicationIdentity.pid) {
            co_await m_service.wait(kSelectionPoll);
            if (!self)
                co_return CopyAndReturnOutcome::selectionUnavailable;
            continue;
        }
        const TextRange inserted = *target->insertedRange;
        // Setting the selection is not taken as proof: its position and the field's text are read
        // afterwards, and a mismatch ends the attempt without another round.
        if (!backend.setSelectedRange(target->element, inserted) || !m_service.isSelectionAt(target->element, inserted)
            || !m_service.fieldShows(target->element, *target->baseline))
            co_return selectionUnavailable(*target, "selection_unverified");
        m_service.log(*target, QStringLiteral("copy_return_selection=selected"));
        co_return CopyAndReturnOutcome::selectionRestored;
    }
}

} // namespace talvenor
