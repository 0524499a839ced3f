#include "dictation/processing/FinalTextDelivery.h"

#include "core/LogText.h"
#include "dictation/take/DictationRun.h"
#include "insertion/TextDeliveryFlow.h"
#include "insertion/TextInserter.h"
#include "insertion/TextInsertionTarget.h"
#include "session/LiveTranscriptionDeliveryState.h"

#include <QTextBoundaryFinder>

namespace talvenor {

namespace {

bool isCharacterBoundary(const QString &text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

// How much `before` and `after` share at their beginning and at their end, in UTF-16 units, cut
// at Characters of both and never overlapping: what lies between is all that differs.
struct SharedEnds {
    qsizetype prefix = 0;
    qsizetype suffix = 0;
};

SharedEnds sharedEnds(const QString &before, const QString &after)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    SharedEnds ends;
    while (ends.prefix < shorter && before[ends.prefix] == after[ends.prefix])
        ++ends.prefix;
    while (!isCharacterBoundary(before, ends.prefix) || !isCharacterBoundary(after, ends.prefix))
        --ends.prefix;
    while (ends.suffix < shorter - ends.prefix
           && before[before.size() - 1 - ends.suffix] == after[after.size() - 1 - ends.suffix])
        ++ends.suffix;
    while (!isCharacterBoundary(before, before.size() - ends.suffix)
           || !isCharacterBoundary(after, after.size() - ends.suffix))
        --ends.suffix;
    return ends;
}

// The Character boundary of `text` next to `position`, before it or after it.
qsizetype neighbouringBoundary(const QString &text, qsizetype position, bool isForward)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    const qsizetype next = isForward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    return next < 0 ? position : next;
}

} // namespace

using InsertionState = LiveTranscriptionDeliveryState::InsertionState;

FinalTextDelivery::FinalTextDelivery(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

QString FinalTextDelivery::insertionLine(const QString &text, bool replacesLive, InsertionResult result)
{
    return QStringLiteral("[App] Final text insertion (%1 chars, replacesLive=%2): %3")
        .arg(LiveTranscriptionDeliveryState::characterCount(text))
        .arg(logText::boolText(replacesLive), insertionResultName(result));
}

QCoro::Task<FinalDeliveryOutcome> FinalTextDelivery::deliverFinalText(QString text, QueuedRecordingSession session,
                                                                      bool noWritableTarget, bool failed,
                                                                      QPointer<DictationRun> run)
{
    const std::shared_ptr<LiveTranscriptionDeliveryState> live = session.liveDelivery;
    // Keys that came out as other characters are text of the take's in the field all the same:
    // what the user applies from the panel replaces them.
    const auto hasTypedDifferently = [&session] {
        return session.insertionTarget && session.insertionTarget->fieldMismatch.has_value();
    };
    const bool hadLiveText = live && live->insertionState != InsertionState::none;

    if (noWritableTarget)
        co_return FinalDeliveryOutcome{true, InsertionResult::notInserted, hadLiveText};
    // A failed request's text is only what arrived before the failure: typed, it would be a stray
    // half sentence in the user's field, while the failed capsule's retry brings the whole text.
    if (text.isEmpty() || failed)
        co_return FinalDeliveryOutcome{false, InsertionResult::notInserted, hadLiveText};
    if (live && live->writeBlocked) {
        // Nothing is written into a field on which live typing gave up.
        m_dependencies.log(QStringLiteral("[LiveTranscription] final_replacement=blocked"));
        co_return FinalDeliveryOutcome{false, live->uncertain ? InsertionResult::uncertain : InsertionResult::notInserted,
                                       hadLiveText || hasTypedDifferently()};
    }
    if (live && live->insertionState == InsertionState::provisional && text == live->deliveredText) {
        m_dependencies.log(QStringLiteral("[LiveTranscription] final_replacement=skipped reason=provisional_text_unchanged"));
        const InsertionResult result = co_await settled(InsertionResult::provisional, live->target);
        co_return FinalDeliveryOutcome{result == InsertionResult::verified, result, hadLiveText};
    }

    if (run)
        run->reachStage(QualityWaitStage::inserting);

    // A final text of a few sentences goes in one write, which takes it into the field at once
    // where the field takes an accessibility write; the live-typing loop would type it.
    const bool typesThroughLoop = session.textDisplayMode == TextDisplayMode::whileSpeaking && !hadLiveText
        && session.insertionTarget && text.size() <= TextDeliveryFlow::kLongFinalTextUnits;
    if (typesThroughLoop) {
        bool typedSomething = false;
        InsertionResult result = co_await typeThroughLiveLoop(text, session, typedSomething);
        result = co_await settled(result, session.insertionTarget);
        m_dependencies.log(insertionLine(text, false, result));
        co_return FinalDeliveryOutcome{result == InsertionResult::verified, result,
                                       typedSomething || hasTypedDifferently()};
    }

    // While speaking with live text, the final text replaces it; after the recording, it replaces
    // only what live typing may have written anyway.
    const bool replacing = hadLiveText;
    InsertionResult result = InsertionResult::notInserted;
    if (replacing && live) {
        QCoro::Task<InsertionResult> replacingLive = replaceLiveText(text, *live);
        result = co_await std::move(replacingLive);
    } else {
        result = co_await m_dependencies.inserter.insert(text, session.insertionTarget, replacing, false,
                                                         TextInsertionIntent::automatic);
    }
    m_dependencies.log(insertionLine(text, replacing, result));
    const bool landed = result == InsertionResult::verified || result == InsertionResult::provisional
                        || result == InsertionResult::eventsSentUnverified || hasTypedDifferently();
    co_return FinalDeliveryOutcome{result == InsertionResult::verified, result, hadLiveText || landed};
}

QCoro::Task<InsertionResult> FinalTextDelivery::settled(InsertionResult result,
                                                        std::shared_ptr<TextInsertionTarget> target)
{
    if (result != InsertionResult::provisional || !target)
        co_return result;
    const bool isSettled = co_await m_dependencies.inserter.settlePredictedText(std::move(target));
    co_return isSettled ? InsertionResult::verified : InsertionResult::provisional;
}

QCoro::Task<InsertionResult> FinalTextDelivery::replaceLiveText(QString text,
                                                                LiveTranscriptionDeliveryState &live)
{
    const std::shared_ptr<TextInsertionTarget> target = live.target;
    TextInserter &inserter = m_dependencies.inserter;
    // Live text still only predicted is not replaced: the range to replace is measured on what
    // the field holds once it has settled on the prediction, and a field that does not come to
    // hold it keeps what it has.
    if (target && target->continuityLease && !co_await inserter.settlePredictedText(target))
        co_return InsertionResult::provisional;
    const std::optional<TextRange> whole = target ? target->insertedRange : std::nullopt;
    // Only a field whose own range still holds exactly what live typing wrote is narrowed; any
    // other gets the whole range replaced.
    const bool holdsLiveText = whole && target->baseline && whole->location >= 0
        && whole->end() <= target->baseline->size()
        && target->baseline->mid(whole->location, whole->length) == live.deliveredText;
    if (!holdsLiveText || text == live.deliveredText)
        co_return co_await inserter.insert(text, target, true, false, TextInsertionIntent::automatic);

    const QString &before = live.deliveredText;
    SharedEnds ends = sharedEnds(before, text);
    // Writing nothing removes nothing: a bare removal carries the Character before it.
    if (ends.prefix + ends.suffix == text.size()) {
        if (ends.prefix > 0)
            ends.prefix = neighbouringBoundary(text, ends.prefix, false);
        else
            ends.suffix = text.size() - neighbouringBoundary(text, text.size() - ends.suffix, true);
    }
    const TextRange narrowed{whole->location + ends.prefix, whole->length - ends.prefix - ends.suffix};
    const QString piece = text.mid(ends.prefix, text.size() - ends.prefix - ends.suffix);
    m_dependencies.log(QStringLiteral("[LiveTranscription] final_replacement=changed_range kept_prefix=%1 kept_suffix=%2 "
                                      "replaced=%3 written=%4")
                           .arg(ends.prefix)
                           .arg(ends.suffix)
                           .arg(narrowed.length)
                           .arg(piece.size()));
    target->insertedRange = narrowed;
    const InsertionResult result = co_await inserter.insert(piece, target, true, false, TextInsertionIntent::automatic);
    // The take's own text is the whole final text again, for the result panel's write-backs and removal.
    if (result == InsertionResult::verified && target->insertedRange == TextRange{narrowed.location, piece.size()})
        target->insertedRange = TextRange{whole->location, text.size()};
    else if (target->insertedRange == narrowed)
        target->insertedRange = whole;
    co_return result;
}

QCoro::Task<InsertionResult> FinalTextDelivery::typeThroughLiveLoop(const QString &text,
                                                                    const QueuedRecordingSession &session,
                                                                    bool &typedSomething)
{
    auto recovery = std::make_shared<LiveTranscriptionDeliveryState>(
        session.insertionTarget, m_dependencies.isReduceMotionEnabled(), session.characterByCharacterEnabled);
    recovery->recognizedText = text;
    std::weak_ptr<LiveTranscriptionDeliveryState> weak = recovery;
    Clock &clock = m_dependencies.clock;
    // Retryable writes are retried for at most the recovery window after the first failure.
    recovery->startDelivery(
        m_dependencies.inserter, clock,
        [weak, &clock] {
            if (auto state = weak.lock(); state && !state->recoveryDeadline)
                state->recoveryDeadline = clock.monotonicNow() + LiveTranscriptionDeliveryState::kRecoveryWindow;
        },
        [] {});
    co_await recovery->recoveryTask->finished();

    typedSomething = recovery->insertionState != InsertionState::none;
    if (recovery->writeBlocked)
        co_return recovery->uncertain ? InsertionResult::uncertain : InsertionResult::notInserted;
    if (recovery->deliveredText == text)
        co_return recovery->insertionState == InsertionState::provisional ? InsertionResult::provisional
                                                                          : InsertionResult::verified;
    co_return InsertionResult::notInserted;
}

} // namespace talvenor
