#include "insertion/TextDeliveryFlow.h"

#include "insertion/TextContinuationRefresh.h"
#include "insertion/TextContinuityLeases.h"
#include "insertion/TextDeliveryRouting.h"
#include "insertion/TextInsertionBackend.h"
#include "insertion/TextInsertionService.h"
#include "insertion/TextLiveFocus.h"
#include "insertion/TextRangeEdits.h"
#include "insertion/TextTargetReturn.h"
#include "platform/TextInputInteractionClock.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace talvenor {

namespace {

// A moment of a delivery: what the target program answered then still stands while the
// delivery has not waited since and neither the user nor the focus has moved.
class AnswerMoment {
public:
    explicit AnswerMoment(TextInsertionService &service)
        : m_service(service)
        , m_waits(service.waitsBegun())
        , m_interactions(service.interactionClock().value())
        , m_focusGeneration(service.backend().focusGeneration())
    {
    }

    bool isStanding() const
    {
        return m_service.waitsBegun() == m_waits && m_service.interactionClock().value() == m_interactions
            && m_service.backend().focusGeneration() == m_focusGeneration;
    }

private:
    TextInsertionService &m_service;
    quint64 m_waits;
    std::int64_t m_interactions;
    qint64 m_focusGeneration;
};

} // namespace

TextDeliveryFlow::TextDeliveryFlow(TextInsertionService &service, TextContinuityLeases &leases,
                                   TextDeliveryRouting &routing, TextLiveFocus &liveFocus,
                                   TextContinuationRefresh &continuations, TextTargetReturn &targetReturn,
                                   QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_leases(leases)
    , m_routing(routing)
    , m_liveFocus(liveFocus)
    , m_continuations(continuations)
    , m_targetReturn(targetReturn)
{
}

InsertionResult TextDeliveryFlow::liveAnswer(const TextInsertionTarget &target, bool isLive)
{
    return isLive && m_service.isLiveTypingEligible(target) ? InsertionResult::retryable : InsertionResult::notInserted;
}

QCoro::Task<InsertionResult> TextDeliveryFlow::insert(QString text, std::shared_ptr<TextInsertionTarget> target,
                                                      bool isReplacing, bool isLive, TextInsertionIntent intent)
{
    if (!target)
        co_return InsertionResult::notInserted;
    QPointer<TextDeliveryFlow> self(this);
    if (target->isCapturePending()) {
        co_await qCoro(target.get(), &TextInsertionTarget::captureSettled);
        if (!self)
            co_return InsertionResult::notInserted;
    }
    if (m_service.isDelivering())
        co_return liveAnswer(*target, isLive);
    m_service.setDelivering(true);
    const InsertionResult result = co_await deliver(std::move(text), target, isReplacing, isLive, intent);
    if (target->writeState == TextWriteState::inFlight)
        target->writeState = TextWriteState::idle;
    if (self)
        m_service.setDelivering(false);
    co_return result;
}

QCoro::Task<InsertionResult> TextDeliveryFlow::deliver(QString text, std::shared_ptr<TextInsertionTarget> target,
                                                       bool isReplacing, bool isLive, TextInsertionIntent intent)
{
    QPointer<TextDeliveryFlow> self(this);
    TextInsertionBackend &backend = m_service.backend();
    TextInputInteractionClock &interactions = m_service.interactionClock();
    const bool isLiveTarget = target->liveInteractionGeneration.has_value();

    if (isReplacing && !isLive && intent == TextInsertionIntent::automatic && isTextJustVerified(*target, text)) {
        m_service.log(*target, QStringLiteral("replacement=unchanged verified_sequence=%1").arg(target->writeSequence));
        co_return InsertionResult::verified;
    }
    // A live-typing target follows its field when the application rebuilt or refocused it.
    const AnswerMoment atLiveFocus(m_service);
    bool isLiveFieldSeen = false;
    if (intent == TextInsertionIntent::automatic && (isReplacing || isLive) && isLiveTarget
        && !target->continuityLease) {
        const LiveFocusCheck check = m_liveFocus.rebindLiveFocus(*target);
        if (check.stop) {
            m_service.log(*target, QStringLiteral("live_focus=%1 interaction_generation=%2")
                                       .arg(insertionResultName(*check.stop))
                                       .arg(interactions.value()));
            co_return *check.stop;
        }
        isLiveFieldSeen = check.isFieldSeen;
    }
    const std::optional<QString> seenBaseline = target->baseline;
    const std::optional<TextRange> seenSelection = target->selectionRange;
    // A live piece goes where the live focus check has just seen the caret, in the field it has
    // just found valid and showing the text the target holds: while the delivery has not waited
    // and neither the user nor the focus has moved, asking the program again would only hold
    // the piece up.
    const auto isLiveFieldJustSeen = [&] {
        return isLiveFieldSeen && isLive && !isReplacing && atLiveFocus.isStanding() && seenBaseline
            && target->baseline == seenBaseline && seenSelection && target->selectionRange == seenSelection;
    };
    // Typed text still only predicted: live pieces go on under the lease, nothing replaces it.
    if (target->continuityLease && !m_leases.recoverLease(*target)) {
        if (isLive)
            co_return co_await m_leases.writeUnderLease(text, target);
        m_service.log(*target, QStringLiteral("lease=unrecovered replacement_blocked=true"));
        co_return InsertionResult::provisional;
    }
    if (intent == TextInsertionIntent::automatic && !isReplacing && target->writeState == TextWriteState::idle)
        m_continuations.refreshContinuation(*target);

    // The field must still be what the service believes.
    const bool isFieldAsBelieved = isLiveFieldJustSeen()
        ? !target->isCancelled() && target->isClean()
        : m_service.isTargetWritable(*target) && target->baseline
            && m_service.fieldShows(target->element, *target->baseline);
    if (!isFieldAsBelieved)
        co_return reportNotInserted(*target, isLive);
    const QString baseline = *target->baseline;
    // What the element check just made found stands while the delivery has not waited and
    // neither the user nor the focus has moved: asking the program again would only hold the
    // write up.
    const AnswerMoment atElementCheck(m_service);
    const std::optional<TextRange> range = isReplacing ? target->insertedRange : target->selectionRange;
    const std::optional<QString> expected
        = range && !text.isEmpty() ? replaceUTF16Range(baseline, *range, text) : std::nullopt;
    if (!expected)
        co_return InsertionResult::notInserted;
    if (intent == TextInsertionIntent::returnAndWrite) {
        const bool isBack = co_await m_targetReturn.returnToTarget(target, baseline);
        if (!self)
            co_return InsertionResult::notInserted;
        if (!isBack)
            co_return InsertionResult::notInserted;
    }
    if (isReplacing && *expected == baseline)
        co_return InsertionResult::verified;

    const TextDeliveryRoute route
        = co_await m_routing.chooseDeliveryRoute(target, baseline, range, isReplacing, isLive);
    if (!self)
        co_return InsertionResult::notInserted;
    m_service.log(*target, QStringLiteral("route=%1 intent=%2")
                               .arg(textDeliveryRouteLogWord(route), textInsertionIntentName(intent)));
    if (isBlocked(route)) {
        m_service.log(*target, QStringLiteral("delivery=not_inserted reason=%1").arg(textDeliveryRouteLogWord(route)));
        co_return blockedRouteAnswer(*target, isLive);
    }
    const bool isAX = route == TextDeliveryRoute::axBackground;
    // In the background only an accessibility write reaches the field; the user asked to see
    // the text land, and live pieces follow the user's caret, so neither goes that way.
    if (isAX && (intent == TextInsertionIntent::returnAndWrite || (isLive && isLiveTarget)))
        co_return InsertionResult::notInserted;

    // Put the selection on the range to replace, and see that it stays there.
    const AccessibleElementPtr element = target->element;
    const std::int64_t generation = interactions.value();
    const std::optional<TextSelectionReading> userSelection = isLiveFieldJustSeen()
        ? std::optional(TextSelectionReading{*seenSelection, baseline.size()})
        : backend.readSelection(element);
    const std::optional<TextRange> userRange
        = userSelection ? std::optional(userSelection->range) : std::nullopt;
    const bool isAlreadyExact = isLive && isLiveTarget && userSelection && selectionMatchesRange(*range, *userSelection);
    const bool isPatient = !isAX && isLiveTarget;
    // A final text is not given up on because a busy program missed one answer: while the
    // checks fail with calls left unanswered, and nothing else happened, they are made again.
    const auto isWorthAskingAgain = [&](quint64 unansweredBefore, int attempt) {
        return !isLive && attempt < TextInsertionService::kUnansweredCheckRetries
            && m_service.unansweredCalls() != unansweredBefore && interactions.value() == generation;
    };
    // The route has just seen the field focused in its window, right after the element check.
    const auto isElementJustChecked = [&] {
        return route == TextDeliveryRoute::keyboardExactFocus && intent == TextInsertionIntent::automatic
            && atElementCheck.isStanding();
    };
    // The live focus check has just read the field, its text and the caret where the piece
    // goes, and the route has just seen that field focused: there is no selection to place,
    // and nothing to ask again.
    const bool isConfirmedBySeenField
        = route == TextDeliveryRoute::keyboardExactFocus && isAlreadyExact && isLiveFieldJustSeen();
    bool isConfirmed = isConfirmedBySeenField && !target->isCancelled() && target->isClean();
    int confirmationAttempt = 0;
    for (int attempt = 0; !isConfirmedBySeenField; ++attempt) {
        confirmationAttempt = attempt;
        const quint64 unansweredBefore = m_service.unansweredCalls();
        const bool isJustChecked = attempt == 0 && !isPatient && isElementJustChecked();
        const bool isWritable = isJustChecked ? !target->isCancelled() && target->isClean()
                                              : m_service.isTargetWritable(*target);
        // Text that only goes in at a caret replaces nothing of the field's, so the text the
        // element check has just read stands for it; a selection to replace is read again.
        const bool isFieldJustRead = isJustChecked && range->length == 0;
        isConfirmed = isWritable && (isFieldJustRead || m_service.fieldShows(element, baseline))
            && (isAlreadyExact || backend.setSelectedRange(element, *range));
        if (isConfirmed && !isAX && !isPatient) {
            // Keys follow at once, after the full confirmation of the focus, the field, its text
            // and its selection: repeating the element check here would only ask the program again.
            isConfirmed = m_service.isSelectionAt(element, *range);
        } else if (isConfirmed) {
            isConfirmed = co_await m_routing.awaitWriteConfirmation(*range, element, target, baseline, isPatient);
            if (!self)
                co_return InsertionResult::notInserted;
            isConfirmed = isConfirmed && m_service.fieldShows(element, baseline) && m_service.isTargetWritable(*target);
        }
        if (isConfirmed || !isWorthAskingAgain(unansweredBefore, attempt))
            break;
        m_service.log(*target, QStringLiteral("confirmation=asked_again reason=unanswered attempt=%1").arg(attempt + 2));
        co_await m_service.wait(TextInsertionService::kUnansweredCheckDelay);
        if (!self)
            co_return InsertionResult::notInserted;
    }
    if (!isConfirmed) {
        m_routing.restoreSelection(userRange, element, baseline);
        m_service.log(*target, QStringLiteral("delivery=not_inserted reason=selection_unverified"));
        co_return liveAnswer(*target, isLive);
    }

    target->writeSequence = m_service.advanceWriteSequence();
    target->writeState = TextWriteState::inFlight;
    const qint64 typedLength = text.size();

    if (isAX) {
        const TextAXWriteResult written = backend.writeSelectedText(text, element);
        m_service.log(*target, QStringLiteral("ax_result=%1").arg(textAXWriteResultName(written)));
        if (written == TextAXWriteResult::unsupported) {
            m_service.log(*target, QStringLiteral("delivery=not_inserted reason=background_ax_unsupported"));
            co_return InsertionResult::notInserted;
        }
        co_return co_await readBackAccessibilityWrite(target, baseline, *expected, *range, typedLength, isLive);
    }

    const auto isStillConfirmed = [this, target, element, baseline, range] {
        return m_routing.isWriteStillConfirmed(*target, element, baseline, *range);
    };
    // Confirmed at the first attempt without a wait, the field, its text and its selection were
    // read a moment ago and nothing has run since: only the focus is looked at again.
    const bool isFieldJustConfirmed = !isPatient && confirmationAttempt == 0;
    // A live piece confirmed by what the live focus check and the route have just seen goes on
    // to the keys, whose first piece looks at the focus itself: a look here would repeat the
    // route's.
    bool isStillConfirmedNow = isConfirmedBySeenField;
    // A check the program left unanswered has not shown the target to have changed.
    bool isUnanswered = false;
    for (int attempt = 0; !isConfirmedBySeenField; ++attempt) {
        const quint64 unansweredBefore = m_service.unansweredCalls();
        isStillConfirmedNow = attempt == 0 && isFieldJustConfirmed ? m_routing.isFocusStillConfirmed(*target, element)
                                                                   : isStillConfirmed();
        isUnanswered = !isStillConfirmedNow && m_service.unansweredCalls() != unansweredBefore;
        if (isStillConfirmedNow || !isWorthAskingAgain(unansweredBefore, attempt))
            break;
        m_service.log(*target, QStringLiteral("confirmation=asked_again reason=unanswered attempt=%1").arg(attempt + 2));
        co_await m_service.wait(TextInsertionService::kUnansweredCheckDelay);
        if (!self)
            co_return InsertionResult::notInserted;
    }
    if (!isStillConfirmedNow) {
        m_routing.restoreSelection(userRange, element, baseline);
        m_service.log(*target, isUnanswered ? QStringLiteral("delivery=not_inserted reason=target_unanswered")
                                            : QStringLiteral("delivery=not_inserted reason=foreground_target_changed"));
        co_return liveAnswer(*target, isLive);
    }
    // The typing starts right away, before anything else could run: the confirmation just made
    // stands for the one before its first piece, unless the user or the focus moved meanwhile.
    const qint64 focusGenerationConfirmed = backend.focusGeneration();
    bool isConfirmationFresh = true;
    const auto isConfirmedBeforeKeys = [&, isStillConfirmed] {
        const bool isFresh = std::exchange(isConfirmationFresh, false) && interactions.value() == generation
            && backend.focusGeneration() == focusGenerationConfirmed;
        return isFresh || isStillConfirmed();
    };
    QString method = QStringLiteral("keyboard");
    std::optional<TextEventWriteResult> pasted;
    const bool isLongText = text.size() > kLongTextUnits;
    // A final text of a few sentences is not typed either where the field takes an
    // accessibility write: each key waits its turn, and the read-back waits until the program
    // has taken them all.
    const bool isWrittenAtOnce = isLongText || (!isLive && text.size() > kLongFinalTextUnits);
    // While the user holds a modifier (the hotkey, held while speaking), a write that carries no
    // key at all cannot meet it: where the field takes one, the text goes in that way.
    const bool isUnderHeldModifiers = !isWrittenAtOnce && backend.heldModifierFlags() != 0;
    if (isUnderHeldModifiers) {
        const TextAXWriteResult written = backend.writeSelectedText(text, element);
        m_service.log(*target, QStringLiteral("held_modifiers=true units=%1 ax_result=%2")
                                   .arg(typedLength)
                                   .arg(textAXWriteResultName(written)));
        if (written != TextAXWriteResult::unsupported)
            co_return co_await readBackAccessibilityWrite(target, baseline, *expected, *range, typedLength, isLive);
    }
    if (isWrittenAtOnce) {
        // Typed key by key, a long text holds the keyboard for many seconds, and slow programs
        // take the keys in slower still: it goes into the field in one accessibility write
        // where the field takes one, else (past the long-text length) in one paste. A live
        // piece too: its selection has just been confirmed at the caret.
        const TextAXWriteResult written = backend.writeSelectedText(text, element);
        m_service.log(*target, QStringLiteral("long_text=true units=%1 ax_result=%2")
                                   .arg(typedLength)
                                   .arg(textAXWriteResultName(written)));
        if (written != TextAXWriteResult::unsupported)
            co_return co_await readBackAccessibilityWrite(target, baseline, *expected, *range, typedLength, isLive);
    }
    if (isLongText) {
        pasted = co_await m_service.pasteText(text, target->processIdentifier, isConfirmedBeforeKeys);
        if (!self)
            co_return InsertionResult::uncertain;
        if (pasted == TextEventWriteResult::notSent)
            pasted.reset();
    }
    TextEventWriteResult posted = TextEventWriteResult::notSent;
    if (pasted) {
        posted = *pasted;
        method = QStringLiteral("clipboard");
    } else {
        posted = co_await m_service.postKeyboardText(text, target->processIdentifier, target, isLive, generation,
                                                     isConfirmedBeforeKeys);
        if (!self)
            co_return InsertionResult::uncertain;
    }
    // Keys that could not be sent at all may be pasted instead, but never once the user has
    // typed, clicked or switched meanwhile: the paste would land in the middle of their work.
    if (posted == TextEventWriteResult::notSent && !isLongText && interactions.value() == generation
        && isStillConfirmed()) {
        posted = co_await m_service.pasteText(text, target->processIdentifier, isStillConfirmed);
        if (!self)
            co_return InsertionResult::uncertain;
        method = QStringLiteral("clipboard");
    }
    m_service.log(*target, QStringLiteral("events=%1 method=%2").arg(textEventWriteResultName(posted), method));

    switch (posted) {
    case TextEventWriteResult::sent: {
        const TextReadBack::Outcome readBack = co_await m_readBack.read(target, baseline, *expected, method);
        if (!self)
            co_return InsertionResult::uncertain;
        if (readBack.isExpected) {
            m_service.commitVerifiedWrite(*target, baseline, *expected, *range, typedLength, true, isLive);
            co_return InsertionResult::verified;
        }
        if (readBack.lastValue) {
            if (const std::optional<TextRange> span
                = TextReadBack::differentlyTypedSpan(baseline, *range, text, *readBack.lastValue))
                co_return keepDifferentText(*target, baseline, *readBack.lastValue, *range, text, *span, isLive);
        }
        if (isLive && interactions.value() == generation && m_service.frontmostTargetObservation(*target)) {
            m_leases.createLease(*target, *expected, range->location, range->length, typedLength, generation, true);
            m_service.log(*target, QStringLiteral("delivery=provisional method=%1").arg(method));
            co_return InsertionResult::provisional;
        }
        target->deliveryUncertain = true;
        m_service.finishWrite(*target, TextWriteState::completeEvents, true);
        m_service.log(*target, QStringLiteral("delivery=events_sent_unverified method=%1").arg(method));
        co_return InsertionResult::eventsSentUnverified;
    }
    case TextEventWriteResult::partial:
        m_service.markDeliveryUncertain(*target);
        m_service.log(*target, QStringLiteral("delivery=uncertain method=%1 partial=true").arg(method));
        co_return InsertionResult::uncertain;
    case TextEventWriteResult::notSent:
        break;
    }
    m_routing.restoreSelection(userRange, element, baseline);
    co_return liveAnswer(*target, isLive);
}

QCoro::Task<InsertionResult> TextDeliveryFlow::readBackAccessibilityWrite(std::shared_ptr<TextInsertionTarget> target,
                                                                         QString baseline, QString expected,
                                                                         TextRange range, qint64 writtenLength,
                                                                         bool isLive)
{
    QPointer<TextDeliveryFlow> self(this);
    const bool isVerified = (co_await m_readBack.read(target, baseline, expected, QStringLiteral("ax"))).isExpected;
    if (!self)
        co_return InsertionResult::uncertain;
    if (isVerified) {
        m_service.commitVerifiedWrite(*target, baseline, expected, range, writtenLength, false, isLive);
        co_return InsertionResult::verified;
    }
    m_service.markDeliveryUncertain(*target);
    m_service.log(*target, QStringLiteral("delivery=uncertain method=ax"));
    co_return InsertionResult::uncertain;
}

InsertionResult TextDeliveryFlow::keepDifferentText(TextInsertionTarget &target, const QString &baseline,
                                                   const QString &actual, TextRange range, const QString &text,
                                                   TextRange span, bool isLive)
{
    m_service.log(target, QStringLiteral("readback=mismatch span=%1,%2 %3")
                              .arg(span.location)
                              .arg(span.length)
                              .arg(TextReadBack::differingUnits(text, actual, span)));
    // What the field holds is known, down to the characters this write put there: the other
    // targets on the field follow it as after any write, and this one keeps its own span, for the
    // right text to replace. Nothing is typed on top of it.
    m_service.commitVerifiedWrite(target, baseline, actual, range, span.length, true, isLive);
    target.fieldMismatch = TextInsertionTarget::FieldMismatch{span};
    m_service.log(target, QStringLiteral("delivery=uncertain method=keyboard field=different"));
    return InsertionResult::uncertain;
}

bool TextDeliveryFlow::isTextJustVerified(const TextInsertionTarget &target, const QString &text)
{
    // The read-back of the last write showed the field as it is to stay, and since then nothing
    // was written, typed, clicked or focused: asking the field again would repeat that read-back.
    // What can move without this process running is looked at again: the application in front
    // and the focus.
    const std::optional<TextInsertionTarget::VerifiedWrite> &last = target.lastVerifiedWrite;
    if (!last || target.writeState != TextWriteState::verified || target.continuityLease || !target.baseline
        || !target.insertedRange || *target.baseline != last->text
        || m_service.writeSequence() != last->serviceWriteSequence
        || m_service.interactionClock().value() != last->interactionGeneration
        || m_service.backend().focusGeneration() != last->focusGeneration)
        return false;
    const std::optional<QString> expected = replaceUTF16Range(*target.baseline, *target.insertedRange, text);
    return expected == target.baseline && m_routing.isFocusStillConfirmed(target, target.element);
}

InsertionResult TextDeliveryFlow::blockedRouteAnswer(const TextInsertionTarget &target, bool isLive)
{
    if (!isLive || !m_service.isLiveTypingEligible(target))
        return InsertionResult::notInserted;
    const std::optional<TextFocusObservation> observation = m_service.backend().currentObservation();
    const bool isSameWindow = observation && observation->processIdentifier == target.processIdentifier
        && sameElement(observation->window, target.window);
    return isSameWindow ? InsertionResult::retryable : InsertionResult::notInserted;
}

InsertionResult TextDeliveryFlow::reportNotInserted(TextInsertionTarget &target, bool isLive)
{
    QString reason;
    if (target.deliveryUncertain) {
        reason = QStringLiteral("own_delivery_uncertain");
    } else if (target.predecessorUncertain || target.pendingUnverifiedChange) {
        reason = QStringLiteral("predecessor_dependency");
    } else if (target.anchorConflict) {
        reason = QStringLiteral("anchor_conflict");
    } else if (!target.element) {
        reason = QStringLiteral("target_invalid");
    } else {
        const std::optional<QString> value = m_service.backend().readValue(target.element);
        if (value)
            reason = value == target.baseline ? QStringLiteral("target_invalid") : QStringLiteral("content_changed");
        else
            reason = target.baseline ? QStringLiteral("content_changed") : QStringLiteral("target_invalid");
    }
    m_service.log(target, QStringLiteral("delivery=not_inserted reason=%1").arg(reason));
    return target.deliveryUncertain ? InsertionResult::uncertain : liveAnswer(target, isLive);
}

} // namespace talvenor
