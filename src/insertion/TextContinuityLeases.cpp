/*
 * Keeps track of typed text that the field has not yet been seen to show. A lease holds the
 * predicted body, caret and inserted span together with the interaction generation they depend on.
 * Creating one makes the target provisional; recovery compares the prediction with the field and
 * turns the target verified. Settling repeats that recovery over time, while writing under a lease
 * types further text at the predicted caret and extends the prediction. A changed interaction
 * generation stops recovery, settling and further writes alike.
 */
#include "insertion/TextContinuityLeases.h"

#include "insertion/TextInsertionBackend.h"
#include "insertion/TextInsertionService.h"
#include "insertion/TextReadBack.h"
#include "insertion/TextRangeEdits.h"
#include "platform/TextInputInteractionClock.h"

#include <QPointer>

namespace talvenor {

TextContinuityLeases::TextContinuityLeases(TextInsertionService &service, QObject *parent)
    : QObject(parent)
    , m_service(service)
{
}

void TextContinuityLeases::createLease(TextInsertionTarget &target, const QString &predictedBody, qint64 location,
                                       qint64 replacedLength, qint64 insertedLength, qint64 generation,
                                       bool isExtending)
{
    // A live lease's span is preferred to the target's own inserted range.
    const std::optional<TextRange> previous
        = target.continuityLease ? std::optional(target.continuityLease->insertedRange) : target.insertedRange;
    const bool continuesPrevious
        = isExtending && previous && replacedLength == 0 && location == previous->end();
    // Text typed directly behind the previous span joins it, so that recovery later sees both as
    // one piece. With a previous span at 5 of length 3, 4 units inserted at 8 give a span at 5 of
    // length 7 and a caret at 12. A replacement or a gap starts a new span.
    const TextRange span = continuesPrevious ? TextRange{previous->location, previous->length + insertedLength}
                                             : TextRange{location, insertedLength};
    const TextRange caret{location + insertedLength, 0};
    // These values are predictions, not readings; the target stays provisional until recoverLease
    // finds them in the field.
    target.baseline = predictedBody;
    target.selectionRange = caret;
    target.insertedRange = span;
    target.continuityLease = TextInputContinuityLease{generation, predictedBody, caret, span};
    target.writeState = TextWriteState::provisional;
    target.writebackUnavailable = true;
    // Other idle targets on this element share the field that was just typed into, so they too are
    // marked as facing an unverified change.
    for (const TextInsertionService::TargetPtr &other : m_service.idleTargetsOnElement(target))
        other->pendingUnverifiedChange = true;
    m_service.log(target, QStringLiteral("lease=created generation=%1 predicted_length=%2")
                              .arg(generation)
                              .arg(predictedBody.size()));
}

bool TextContinuityLeases::recoverLease(TextInsertionTarget &target)
{
    if (!target.continuityLease
        || target.continuityLease->interactionGeneration != m_service.interactionClock().value())
        return false;
    const TextInputContinuityLease lease = *target.continuityLease;
    TextInsertionBackend &backend = m_service.backend();
    // The element comes from the observation and not from the target, so a field whose element was
    // rebuilt can still be recognised by its content and is adopted below.
    const std::optional<TextFocusObservation> observation = m_service.frontmostTargetObservation(target);
    if (!observation || !observation->element || !target.window
        || !backend.isElementValid(observation->element, target.window, target.processIdentifier))
        return false;
    const std::optional<QString> value = backend.readValue(observation->element);
    if (!value)
        return false;

    // The field may hold the prediction, or, once its own text was all that was left in it
    // (the application cleared what was around it), just the service's text.
    const QString ownText = lease.predictedBody.mid(lease.insertedRange.location, lease.insertedRange.length);
    const bool matches = *value == lease.predictedBody;
    TextRange caret = lease.caretRange;
    // With a predicted body "abc hello" and a span at 4 of length 5, a field showing just "hello"
    // is accepted too: the caret is then expected at 5 and the span becomes 0 to 5. An empty span
    // has no text of its own to recognise, so only the full prediction counts.
    if (!matches) {
        if (ownText.isEmpty() || *value != ownText)
            return false;
        caret = TextRange{value->size(), 0};
    }
    if (!m_service.isSelectionAt(observation->element, caret))
        return false;

    // Compared before the next line overwrites the target's element. Up to here nothing in the
    // target has changed, so a failed recovery keeps the lease for another attempt.
    const bool isRebuilt = !target.element || !sameElement(target.element, observation->element);
    target.element = observation->element;
    target.captureFocusGeneration = observation->focusGeneration;
    target.baseline = *value;
    target.selectionRange = caret;
    target.insertedRange = matches ? lease.insertedRange : TextRange{0, value->size()};
    target.continuityLease.reset();
    target.writeState = TextWriteState::verified;
    m_service.log(target, QStringLiteral("lease=recovered element_rebuilt=%1 own_text_only=%2")
                              .arg(isRebuilt ? "true" : "false", matches ? "false" : "true"));
    return true;
}

QCoro::Task<bool> TextContinuityLeases::settleLease(std::shared_ptr<TextInsertionTarget> target)
{
    if (!target || !target->continuityLease || m_service.isDelivering())
        co_return false;
    // The flag stays set across the waits in settle, and a second call meanwhile is turned away by
    // the check above.
    m_service.setDelivering(true);
    QPointer<TextContinuityLeases> self(this);
    const bool isRecovered = co_await settle(target);
    // This object may be destroyed while the coroutine is suspended, so members are touched again
    // only if the guard still holds.
    if (self)
        m_service.setDelivering(false);
    co_return isRecovered;
}

QCoro::Task<bool> TextContinuityLeases::settle(std::shared_ptr<TextInsertionTarget> target)
{
    QPointer<TextContinuityLeases> self(this);
    Clock &clock = m_service.clock();
    const MonotonicTime start = clock.monotonicNow();
    const qint64 generation = target->continuityLease->interactionGeneration;
    // The time allowed grows with the length of the inserted span, on top of a fixed allowance for
    // the program to start taking keys in.
    const auto limit = TextReadBack::kTypedStartAllowance
                       + TextReadBack::typedLimit(target->continuityLease->insertedRange.length);
    // The field as it was before any of the lease's keys reached it.
    const TextInputContinuityLease lease = *target->continuityLease;
    const QString untyped = QString(lease.predictedBody).remove(lease.insertedRange.location, lease.insertedRange.length);
    std::optional<QString> previous = target->element ? m_service.backend().readValue(target->element) : std::nullopt;
    MonotonicTime lastChange = start;
    for (std::size_t attempt = 0;; ++attempt) {
        const std::chrono::milliseconds delay
            = attempt < TextReadBack::kDelays.size() ? TextReadBack::kDelays[attempt] : TextReadBack::kSettlePoll;
        if (delay.count() > 0) {
            co_await m_service.wait(delay);
            if (!self)
                co_return false;
        }
        // The target may have lost its lease, been cancelled or seen new interaction during the
        // wait, so this is asked again before each reading.
        if (!target->continuityLease || target->isCancelled()
            || m_service.interactionClock().value() != generation)
            co_return false;
        if (recoverLease(*target)) {
            m_service.log(*target, QStringLiteral("lease=settled attempt=%1").arg(attempt + 1));
            co_return true;
        }
        // A field still taking keys in changes between readings; one that rests for a few
        // readings has settled on what it holds.
        const std::optional<QString> value = target->element ? m_service.backend().readValue(target->element)
                                                             : std::nullopt;
        const MonotonicTime now = clock.monotonicNow();
        // A failed reading counts as a value here, so going from unreadable to readable restarts
        // the quiet period.
        if (value != previous)
            lastChange = now;
        previous = value;
        const bool isPastFixedReadings = attempt + 1 >= TextReadBack::kDelays.size();
        // A busy program that has not begun to take the keys in is waited for to the bound.
        const bool hasRested = value != untyped && now - lastChange >= TextReadBack::kSettleQuiet;
        // One poll is added to the elapsed time so that the loop gives up before a wait that would
        // overrun the limit. Resting counts only after the fixed delays are used up.
        if (now - start + TextReadBack::kSettlePoll > limit || (isPastFixedReadings && hasRested)) {
            m_service.log(*target, QStringLiteral("lease=unsettled attempt=%1").arg(attempt + 1));
            co_return false;
        }
    }
}

QCoro::Task<InsertionResult> TextContinuityLeases::writeUnderLease(QString text,
                                                                  std::shared_ptr<TextInsertionTarget> targetPtr)
{
    // The reference stays valid across the await below because the coroutine holds its own shared
    // pointer to the target.
    TextInsertionTarget &target = *targetPtr;
    if (!target.continuityLease)
        co_return InsertionResult::notInserted;
    const bool isLiveTarget = target.liveInteractionGeneration.has_value();
    TextInsertionBackend &backend = m_service.backend();
    // A live target is checked before anything is typed, and the lease is left as it is. A missing
    // observation or element may be momentary and can be retried; another process or window ends
    // the attempt.
    if (isLiveTarget && m_service.isLiveTypingEligible(target)) {
        const std::optional<TextFocusObservation> observation = backend.currentObservation();
        if (!observation)
            co_return InsertionResult::retryable;
        if (observation->processIdentifier != target.processIdentifier
            || !sameElement(observation->window, target.window))
            co_return InsertionResult::notInserted;
        if (!observation->element
            || !backend.isElementValid(observation->element, target.window, target.processIdentifier))
            co_return InsertionResult::retryable;
    }

    const TextInputContinuityLease lease = *target.continuityLease;
    // The new body is worked out before typing, as the field may lag behind the keys. No result
    // means that the caret range does not fit the old prediction.
    const std::optional<QString> predicted = replaceUTF16Range(lease.predictedBody, lease.caretRange, text);
    if (m_service.interactionClock().value() != lease.interactionGeneration
        || !m_service.frontmostTargetObservation(target) || !predicted) {
        target.continuityLease.reset();
        target.writeState = TextWriteState::completeEvents;
        target.deliveryUncertain = true;
        m_service.log(target, QStringLiteral("lease=invalidated reason=activity_or_target generation=%1")
                                  .arg(m_service.interactionClock().value()));
        co_return InsertionResult::uncertain;
    }

    QPointer<TextContinuityLeases> self(this);
    const TextEventWriteResult posted = co_await m_service.postKeyboardTextUnderLease(
        text, target.processIdentifier, lease.interactionGeneration, targetPtr);
    if (!self)
        co_return InsertionResult::uncertain;
    m_service.log(target, QStringLiteral("lease_events=%1 generation=%2")
                              .arg(textEventWriteResultName(posted))
                              .arg(lease.interactionGeneration));
    // No key went out, so the lease still describes the field and is kept.
    if (posted == TextEventWriteResult::notSent)
        co_return isLiveTarget ? InsertionResult::retryable : InsertionResult::notInserted;
    // An unknown share of the text may have arrived, so neither the old nor the new prediction can
    // be relied on and the lease is dropped.
    if (posted == TextEventWriteResult::partial) {
        target.continuityLease.reset();
        m_service.markDeliveryUncertain(target);
        co_return InsertionResult::uncertain;
    }

    const qint64 typed = text.size();
    // Typing 3 units with the caret at 12 and a span at 5 of length 7 gives a caret at 15 and a
    // span of length 10.
    const TextRange caret{lease.caretRange.location + typed, 0};
    const TextRange span{lease.insertedRange.location, lease.insertedRange.length + typed};
    target.baseline = *predicted;
    target.selectionRange = caret;
    target.insertedRange = span;
    target.continuityLease = TextInputContinuityLease{lease.interactionGeneration, *predicted, caret, span};
    // The field may already show the text. If not, the extended lease stays on the target for a
    // later write or for settleLease.
    if (recoverLease(target)) {
        m_service.log(target, QStringLiteral("delivery=verified method=keyboard_lease"));
        co_return InsertionResult::verified;
    }
    m_service.log(target, QStringLiteral("delivery=provisional method=keyboard_lease predicted_length=%1")
                              .arg(predicted->size()));
    co_return InsertionResult::provisional;
}

} // namespace talvenor
