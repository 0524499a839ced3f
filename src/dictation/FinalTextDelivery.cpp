/*
 * Decides how a take's final text reaches its field and reports what became of it. The cases that
 * must not or need not write are sorted out first, in a fixed order. What remains is either typed
 * through a fresh live-delivery loop or handed to the inserter in one call, replacing live text
 * where there is some. Both paths end in one log line and an outcome that also tells whether text
 * of this take may stand in the field.
 */
#include "dictation/FinalTextDelivery.h"

#include "core/LogText.h"
#include "dictation/DictationRun.h"
#include "insertion/TextInserter.h"
#include "insertion/TextInsertionTarget.h"
#include "session/LiveTranscriptionDeliveryState.h"

namespace talvenor {

using InsertionState = LiveTranscriptionDeliveryState::InsertionState;

FinalTextDelivery::FinalTextDelivery(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

QString FinalTextDelivery::insertionLine(const QString &text, bool replacesLive, InsertionResult result)
{
    // Only the length of the text is logged, not its words.
    return QStringLiteral("[App] Final text insertion (%1 chars, replacesLive=%2): %3")
        .arg(LiveTranscriptionDeliveryState::characterCount(text))
        .arg(logText::boolText(replacesLive), insertionResultName(result));
}

// The arguments are taken by value because the coroutine outlives the call's temporaries; `run`
// may be destroyed meanwhile, hence the guarded pointer.
QCoro::Task<FinalDeliveryOutcome> FinalTextDelivery::deliverFinalText(QString text, QueuedRecordingSession session,
                                                                      bool noWritableTarget, bool failed,
                                                                      bool segmented, QPointer<DictationRun> run)
{
    const std::shared_ptr<LiveTranscriptionDeliveryState> live = session.liveDelivery;
    // Read before any write, so that the early exits report live text that is already in the
    // field.
    const bool hadLiveText = live && live->insertionState != InsertionState::none;

    if (noWritableTarget)
        co_return FinalDeliveryOutcome{true, InsertionResult::notInserted, hadLiveText};
    // `failed` alone stops nothing: without segmentation, a non-empty text is still delivered.
    if (text.isEmpty() || (segmented && failed))
        co_return FinalDeliveryOutcome{false, InsertionResult::notInserted, hadLiveText};
    if (live && live->writeBlocked) {
        // Nothing is written into a field on which live typing gave up.
        m_dependencies.log(QStringLiteral("[LiveTranscription] final_replacement=blocked"));
        co_return FinalDeliveryOutcome{false, live->uncertain ? InsertionResult::uncertain : InsertionResult::notInserted,
                                       hadLiveText};
    }
    // Live "hello" with final "hello" ends here without a second write; final "Hello." goes on and
    // replaces it. The result stays provisional, as nothing new was confirmed.
    if (live && live->insertionState == InsertionState::provisional && text == live->deliveredText) {
        m_dependencies.log(QStringLiteral("[LiveTranscription] final_replacement=skipped reason=provisional_text_unchanged"));
        co_return FinalDeliveryOutcome{false, InsertionResult::provisional, hadLiveText};
    }

    // Reached only when a write is about to be tried, so the exits above never announce inserting.
    if (run)
        run->reachStage(QualityWaitStage::inserting);

    const bool typesThroughLoop =
        session.textDisplayMode == TextDisplayMode::whileSpeaking && !hadLiveText && session.insertionTarget;
    if (typesThroughLoop) {
        bool typedSomething = false;
        const InsertionResult result = co_await typeThroughLiveLoop(text, session, typedSomething);
        m_dependencies.log(insertionLine(text, false, result));
        co_return FinalDeliveryOutcome{result == InsertionResult::verified, result, typedSomething};
    }

    // While speaking with live text, the final text replaces it; after the recording, it replaces
    // only what live typing may have written anyway.
    const bool replacing = hadLiveText;
    const InsertionResult result = co_await m_dependencies.inserter.insert(text, session.insertionTarget, replacing,
                                                                           false, TextInsertionIntent::automatic);
    m_dependencies.log(insertionLine(text, replacing, result));
    // Sent but unverified events count as landed: without live text, the first field is then false
    // and the last true.
    const bool landed = result == InsertionResult::verified || result == InsertionResult::provisional
                        || result == InsertionResult::eventsSentUnverified;
    co_return FinalDeliveryOutcome{result == InsertionResult::verified, result, hadLiveText || landed};
}

// The reference parameters are sound only while the caller awaits this directly, its frame keeping
// them alive.
QCoro::Task<InsertionResult> FinalTextDelivery::typeThroughLiveLoop(const QString &text,
                                                                    const QueuedRecordingSession &session,
                                                                    bool &typedSomething)
{
    auto recovery = std::make_shared<LiveTranscriptionDeliveryState>(
        session.insertionTarget, m_dependencies.isReduceMotionEnabled(), session.characterByCharacterEnabled);
    recovery->recognizedText = text;
    // The callback must not keep the state alive; once the state is gone it does nothing.
    std::weak_ptr<LiveTranscriptionDeliveryState> weak = recovery;
    Clock &clock = m_dependencies.clock;
    // Retryable writes are retried for at most the recovery window after the first failure.
    recovery->startDelivery(
        m_dependencies.inserter, clock,
        [weak, &clock] {
            // Only the first failure sets the deadline: failures at 10 s and 12 s both leave it at
            // 10 s plus the window.
            if (auto state = weak.lock(); state && !state->recoveryDeadline)
                state->recoveryDeadline = clock.monotonicNow() + LiveTranscriptionDeliveryState::kRecoveryWindow;
        },
        [] {});
    co_await recovery->recoveryTask->finished();

    typedSomething = recovery->insertionState != InsertionState::none;
    // Checked before the text comparison, so a blocked delivery is never reported as verified.
    if (recovery->writeBlocked)
        co_return recovery->uncertain ? InsertionResult::uncertain : InsertionResult::notInserted;
    if (recovery->deliveredText == text)
        co_return recovery->insertionState == InsertionState::provisional ? InsertionResult::provisional
                                                                          : InsertionResult::verified;
    // Partly typed text ends here too: "hello" of "hello world" gives notInserted, with
    // `typedSomething` true.
    co_return InsertionResult::notInserted;
}

} // namespace talvenor
