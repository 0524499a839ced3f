/*
 * Runs FinalTextDelivery::deliverFinalText on hand-built sessions and checks what gets written,
 * which outcome comes back and, in the first table, what is logged. That table replays scripted
 * insertion results on a manual clock, so retries and their time limit run in simulated time. The
 * changed-range tests use an inserter that edits the target's own baseline, which exposes the
 * exact range each write replaces. The last two tests go through DeliveryFixture, where the
 * field's value and the posted key chunks can be compared. A session, with its insertion target
 * and live state where a case has them, is complete before the delivery coroutine starts.
 */
#include "dictation/processing/FinalTextDelivery.h"

#include "dictation/take/DictationRun.h"
#include "insertion/DeliveryFixture.h"
#include "insertion/TextDeliveryFlow.h"
#include "insertion/TextInsertionTarget.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/ScriptedInserter.h"
#include "session/SessionFakes.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using InsertionState = LiveTranscriptionDeliveryState::InsertionState;

// The defaults describe a take whose live typing has written nothing, so a case spells out only
// what differs. The text is a plain C string to let the constants below be written as simple
// aggregates; the test converts it from UTF-8.
struct LiveSetup {
    InsertionState insertionState = InsertionState::none;
    const char *deliveredText = "";
    bool writeBlocked = false;
    bool uncertain = false;
};

// The table fills this aggregate by position, so a field inserted in the middle shifts the values
// after it, and neighbouring bools would take each other's values without a compile error.
struct DeliveryCase {
    // Becomes part of the generated test name, so it has to be unique in the table and made of
    // letters, digits and underscores only.
    const char *name;
    const char *text;
    TextDisplayMode mode;
    // No value means the session gets no live state at all. That differs from a default LiveSetup,
    // which attaches a live state that has typed nothing.
    std::optional<LiveSetup> live;
    bool hasTarget = true;
    bool noWritableTarget = false;
    bool failed = false;
    // Results for the inserter, in write order. The give-up case lists ten retryable results but
    // expects five writes, so it is the time limit and not the end of the script that stops the
    // attempts.
    std::vector<InsertionResult> script;
    // Expected.
    std::vector<bool> writesReplacing; // one entry per write
    // One flag for the whole case: it is compared with isLive of each recorded write, so a case
    // cannot mix live and other writes.
    bool writesLive = false;
    FinalDeliveryOutcome outcome;
    // Compared as a whole entry, not as a part of one, because QStringList::contains looks for an
    // equal element. Other entries may stand beside it, but an empty string here demands an empty
    // log.
    const char *logLine; // empty: no line
};

class FinalTextDeliveryTable : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(FinalTextDeliveryTable, ReconcilesTheFinalTextWithLiveTyping)
{
    const DeliveryCase &c = GetParam();
    // Shared by the inserter and the delivery, so both see the same simulated time, which moves
    // only when the loop below advances it or the inserter does.
    testing::ManualClock clock;
    testing::ScriptedInserter inserter(clock);
    inserter.script.assign(c.script.begin(), c.script.end());
    // The delivery's log callback writes here by reference, so the list is declared before the
    // delivery and outlives it.
    QStringList log;
    std::vector<QUuid> inserting;
    FinalTextDelivery delivery({inserter, clock, [] { return false; }, [&](const QString &line) { log.append(line); }});

    QueuedRecordingSession session;
    session.id = QUuid::createUuid();
    session.textDisplayMode = c.mode;
    // A case without a target leaves the session's pointer unset. The target made here gets no
    // baseline and no inserted range from the test, unlike those in the changed-range tests, and
    // the replacing write expected in this table carries the whole final text.
    if (c.hasTarget)
        session.insertionTarget = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
    if (c.live) {
        // The live state holds the same target object as the session, so what is recorded on the
        // target through one is seen through the other.
        auto live = std::make_shared<LiveTranscriptionDeliveryState>(session.insertionTarget, false, false);
        live->insertionState = c.live->insertionState;
        live->deliveredText = QString::fromUtf8(c.live->deliveredText);
        live->writeBlocked = c.live->writeBlocked;
        // A blocked case is also a stopped one in this table; the two flags are not varied
        // separately.
        live->stopped = c.live->writeBlocked;
        live->uncertain = c.live->uncertain;
        session.liveDelivery = live;
    }

    testing::FakeDictationStatus status;
    DictationRun reports(session, status);
    // Counts how often the inserting stage is reached, one entry for each signal, which lets the
    // last check tell a single report from one per retry.
    QObject::connect(&reports, &DictationRun::stageReached, [&](QualityWaitStage stage) {
        if (stage == QualityWaitStage::inserting)
            inserting.push_back(session.id);
    });
    // Doubles as the completion flag: it stays empty until the coroutine has returned its outcome,
    // and the loop below polls it.
    std::optional<FinalDeliveryOutcome> outcome;
    // The coroutine reaches its captures through this lambda object even after it has been
    // suspended, so the lambda is a named local that lives until the loop is over. A temporary
    // called on the spot would be gone at the first resume.
    auto run = [&]() -> QCoro::Task<> {
        outcome = co_await delivery.deliverFinalText(QString::fromUtf8(c.text), session, c.noWritableTarget, c.failed,
                                                     &reports);
    };
    // A QCoro task starts running when it is called, and dropping the returned object does not
    // cancel it. The coroutine goes on from the event loop below.
    run();
    // At most 300 steps of 10 ms, which is 3 s on the manual clock. That leaves room for the case
    // that gives up one second after its first failure, while a delivery that never finishes ends
    // the test as a failure instead of hanging it.
    for (int step = 0; step < 300 && !outcome; ++step) {
        clock.advance(10ms);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(outcome.has_value());

    EXPECT_EQ(outcome->delivered, c.outcome.delivered);
    EXPECT_EQ(outcome->result, c.outcome.result);
    EXPECT_EQ(outcome->replacesInsertion, c.outcome.replacesInsertion);
    // Has to be an ASSERT: the loop below indexes writesReplacing by the inserter's write count,
    // and a longer list of writes would read past its end.
    ASSERT_EQ(inserter.writes.size(), c.writesReplacing.size());
    for (std::size_t i = 0; i < inserter.writes.size(); ++i) {
        // A retry sends the full text again, so both writes of the case scripted with retryable
        // and then verified must carry all of "hello world".
        EXPECT_EQ(inserter.writes[i].text, QString::fromUtf8(c.text));
        EXPECT_EQ(inserter.writes[i].isReplacing, c.writesReplacing[i]);
        EXPECT_EQ(inserter.writes[i].isLive, c.writesLive);
        EXPECT_EQ(inserter.writes[i].intent, TextInsertionIntent::automatic);
    }
    if (*c.logLine) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << log.join('\n').toStdString();
    } else {
        EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    }
    // The capsule reaches its inserting stage exactly when a write is tried.
    EXPECT_EQ(inserting.size(), c.writesReplacing.empty() ? 0u : 1u);
}

// The live text is the first 9 of the 11 characters of "hello world". It is paired with that final
// text, so there is something left to replace.
const LiveSetup kVerifiedNineOfEleven{InsertionState::verified, "hello wor"};
// Equal to the final text it is paired with, so no write is expected, and the outcome stays
// provisional and undelivered while still replacing the insertion.
const LiveSetup kProvisionalSame{InsertionState::provisional, "hello world"};
const LiveSetup kNothingTyped{};
constexpr auto ok = InsertionResult::verified;
constexpr auto retry = InsertionResult::retryable;

// The outcome triple reads delivered, result, replacesInsertion, and the three are independent. An
// eventsSentUnverified write is not delivered yet still replaces the insertion, while the case
// with no writable target counts as delivered with result notInserted and no write. A failed
// request writes nothing in either display mode, even though "partial" had arrived. The two
// blocked cases differ in their live state: the one with uncertain text reports uncertain and
// replaces the insertion, the one with nothing typed reports notInserted and does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FinalTextDeliveryTable,
    ::testing::Values(
        DeliveryCase{"ProvisionalUnchangedWritesNothing", "hello world", TextDisplayMode::whileSpeaking,
                     kProvisionalSame, true, false, false, {}, {}, false,
                     {false, InsertionResult::provisional, true},
                     "[LiveTranscription] final_replacement=skipped reason=provisional_text_unchanged"},
        DeliveryCase{"VerifiedLiveTextIsReplacedInOneWrite", "hello world", TextDisplayMode::whileSpeaking,
                     kVerifiedNineOfEleven, true, false, false, {ok}, {true}, false,
                     {true, InsertionResult::verified, true},
                     "[App] Final text insertion (11 chars, replacesLive=true): verified"},
        DeliveryCase{"NothingTypedLiveIsTypedThroughTheLoopWithRetry", "hello world", TextDisplayMode::whileSpeaking,
                     kNothingTyped, true, false, false, {retry, ok}, {false, false}, true,
                     {true, InsertionResult::verified, true},
                     "[App] Final text insertion (11 chars, replacesLive=false): verified"},
        DeliveryCase{"RecoveryTypingGivesUpOneSecondAfterTheFirstFailure", "hello", TextDisplayMode::whileSpeaking,
                     std::nullopt, true, false, false, std::vector<InsertionResult>(10, retry),
                     {false, false, false, false, false}, true, {false, InsertionResult::notInserted, false},
                     "[App] Final text insertion (5 chars, replacesLive=false): notInserted"},
        DeliveryCase{"WithoutTargetWhileSpeakingIsOneDirectWrite", "hi", TextDisplayMode::whileSpeaking, std::nullopt,
                     false, false, false, {InsertionResult::notInserted}, {false}, false,
                     {false, InsertionResult::notInserted, false},
                     "[App] Final text insertion (2 chars, replacesLive=false): notInserted"},
        DeliveryCase{"AfterRecordingIsOneWriteNotReplacing", "hello", TextDisplayMode::afterRecording, std::nullopt,
                     true, false, false, {ok}, {false}, false, {true, InsertionResult::verified, true},
                     "[App] Final text insertion (5 chars, replacesLive=false): verified"},
        DeliveryCase{"AfterRecordingUnverifiedStillReplacesLater", "hello", TextDisplayMode::afterRecording,
                     std::nullopt, true, false, false, {InsertionResult::eventsSentUnverified}, {false}, false,
                     {false, InsertionResult::eventsSentUnverified, true},
                     "[App] Final text insertion (5 chars, replacesLive=false): eventsSentUnverified"},
        DeliveryCase{"ResultPanelIsDeliveredWithoutWriting", "hello", TextDisplayMode::whileSpeaking,
                     kVerifiedNineOfEleven, true, true, false, {}, {}, false,
                     {true, InsertionResult::notInserted, true}, ""},
        DeliveryCase{"FailedRequestWritesWhatArrivedNowhere", "partial", TextDisplayMode::whileSpeaking, std::nullopt, true,
                     false, true, {}, {}, false, {false, InsertionResult::notInserted, false}, ""},
        DeliveryCase{"FailedAfterRecordingWritesWhatArrivedNowhere", "partial", TextDisplayMode::afterRecording,
                     std::nullopt, true, false, true, {}, {}, false, {false, InsertionResult::notInserted, false}, ""},
        DeliveryCase{"EmptyTextWritesNothing", "", TextDisplayMode::afterRecording, std::nullopt, true, false, false, {}, {}, false, {false, InsertionResult::notInserted, false}, ""},
        DeliveryCase{"BlockedUncertainFieldIsRefused", "hello", TextDisplayMode::whileSpeaking,
                     LiveSetup{InsertionState::verified, "hel", true, true}, true, false, false, {}, {}, false,
                     {false, InsertionResult::uncertain, true}, "[LiveTranscription] final_replacement=blocked"},
        DeliveryCase{"BlockedFieldIsRefused", "hello", TextDisplayMode::whileSpeaking,
                     LiveSetup{InsertionState::none, "", true, false}, true, false, false, {}, {}, false,
                     {false, InsertionResult::notInserted, false}, "[LiveTranscription] final_replacement=blocked"}),
    [](const ::testing::TestParamInfo<DeliveryCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace talvenor

namespace talvenor {
namespace {

// A field that takes a replacing write the way the insertion service does: the target's own
// range gives way to the text, and the range then covers what was written.
class FieldInserter final : public TextInserter {
public:
    // The range is in the field's coordinates from before the write, so it says what was removed
    // or, with length 0, where text was put in.
    struct Write {
        TextRange replaced;
        QString text;
    };
    std::vector<Write> writes;

    // Never suspends, since it has no co_await, so a delivery that waits for nothing else finishes
    // inside the first call. The target must already have both a baseline and an inserted range,
    // because both are dereferenced without a test.
    QCoro::Task<InsertionResult> insert(QString text, std::shared_ptr<TextInsertionTarget> target, bool isReplacing,
                                        bool, TextInsertionIntent) override
    {
        const TextRange range = *target->insertedRange;
        // Recorded before the refusal below, so a refused write still counts in the tests that
        // expect exactly one.
        writes.push_back({range, text});
        // An empty text is refused and the field keeps its content. A pure removal therefore has
        // to reach this method with at least one character to write.
        if (!isReplacing || text.isEmpty())
            co_return InsertionResult::notInserted;
        const QString before = *target->baseline;
        // With "hello, world", range {4, 2} and text "o", left(4) is "hell" and mid(6) is "
        // world", which gives "hello world". The range then becomes {4, 1}, covering just the
        // written letter.
        target->baseline = before.left(range.location) + text + before.mid(range.end());
        target->insertedRange = TextRange{range.location, text.size()};
        co_return InsertionResult::verified;
    }

    // Every write here is verified: nothing is left to settle.
    QCoro::Task<bool> settlePredictedText(std::shared_ptr<TextInsertionTarget>) override { co_return false; }
};

// Positions and lengths count UTF-16 units from the start of the field, not of the live piece.
// With "Note: " in front, 6 units, and "see you" typed live, 7 units, an addition at the end lands
// at 13.
struct ChangedRangeCase {
    const char *name;
    const char *around; // the field, with "|" where live typing wrote
    const char *live;
    const char *final;
    // The one write expected: the range of the field it replaced and its text.
    qint64 replacedLocation;
    qint64 replacedLength;
    const char *written;
};

class ChangedRangeTable : public ::testing::TestWithParam<ChangedRangeCase> {};

TEST_P(ChangedRangeTable, TheFinalTextRewritesOnlyWhatDiffersFromTheLiveText)
{
    const ChangedRangeCase &c = GetParam();
    testing::ManualClock clock;
    FieldInserter inserter;
    FinalTextDelivery delivery({inserter, clock});

    // The string must contain one bar, because both parts are indexed below. A lone "|" splits
    // into two empty strings, which stands for a field holding nothing but the live text.
    const QStringList around = QString::fromUtf8(c.around).split(QLatin1Char('|'));
    const QString live = QString::fromUtf8(c.live);
    const QString final = QString::fromUtf8(c.final);
    QueuedRecordingSession session;
    session.textDisplayMode = TextDisplayMode::whileSpeaking;
    session.insertionTarget = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
    // The baseline is the whole field while the inserted range spans the live piece alone. The
    // delivered text set below must equal the text in that range, otherwise the delivery would
    // replace the whole piece, as the ChangedRange test further down shows.
    session.insertionTarget->baseline = around[0] + live + around[1];
    session.insertionTarget->insertedRange = TextRange{around[0].size(), live.size()};
    auto state = std::make_shared<LiveTranscriptionDeliveryState>(session.insertionTarget, false, false);
    state->insertionState = InsertionState::verified;
    state->deliveredText = live;
    session.liveDelivery = state;

    std::optional<FinalDeliveryOutcome> outcome;
    auto run = [&]() -> QCoro::Task<> {
        outcome = co_await delivery.deliverFinalText(final, session, false, false, nullptr);
    };
    // No clock or event loop is driven here: FieldInserter answers at once, and the check that
    // follows fails if the delivery waited for anything.
    run();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->result, InsertionResult::verified);
    ASSERT_EQ(inserter.writes.size(), 1u);
    // FieldInserter reads this range from the target, so it proves that the delivery had narrowed
    // the target's inserted range to the differing part before it called the inserter.
    EXPECT_EQ(inserter.writes[0].replaced, (TextRange{c.replacedLocation, c.replacedLength}));
    EXPECT_EQ(inserter.writes[0].text, QString::fromUtf8(c.written));
    EXPECT_EQ(session.insertionTarget->baseline, around[0] + final + around[1]);
    // The inserter leaves the range on the written piece only, for example {11, 1} after adding a
    // full stop to "hello world". The delivery has to widen it to the full text, {0, 12} in that
    // case, or a later replacement would touch just the full stop.
    EXPECT_EQ(session.insertionTarget->insertedRange, (TextRange{around[0].size(), final.size()}))
        << "the take's own range covers the whole final text again";
}

// The replaced span is what remains between the common start and the common end. "monday" and
// "Tuesday" share "day", so 3 units at 8 become "Tues". A removal has no text of its own and
// borrows a neighbour: the one before it for the comma, or the one after it for "um ", which has
// nothing in front and so becomes {0, 4} with "h". The two thumbs differ only in their last UTF-16
// unit, yet all 4 units are rewritten, because a cut inside would split a surrogate pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedRangeTable,
    ::testing::Values(
        ChangedRangeCase{"PunctuationAddedAtTheEnd", "|", "hello world", "hello world.", 11, 0, "."},
        ChangedRangeCase{"OneLetterInTheMiddle", "|", "hello wrld", "hello world", 7, 0, "o"},
        ChangedRangeCase{"CapitalAtTheStart", "|", "hello world.", "Hello world.", 0, 1, "H"},
        ChangedRangeCase{"AWordReplaced", "|", "meet on monday", "meet on Tuesday", 8, 3, "Tues"},
        // Writing nothing removes nothing: the Character before the removal is written again.
        ChangedRangeCase{"ACommaRemoved", "|", "hello, world", "hello world", 4, 2, "o"},
        ChangedRangeCase{"RemovedAtTheVeryStart", "|", "um hello", "hello", 0, 4, "h"},
        ChangedRangeCase{"TextAroundTheLivePiece", "Note: |!", "see you", "see you soon", 13, 0, " soon"},
        ChangedRangeCase{"ChineseSentenceEnd", "|", "明天见", "明天见。", 3, 0, "。"},
        // A skin tone changed: the emoji is one Character and is written whole.
        ChangedRangeCase{"EmojiModifierKeptWhole", "|", "ok 👍🏽", "ok 👍🏿", 3, 4, "👍🏿"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChangedRange, AnEqualFinalTextAndAFieldThatNoLongerHoldsTheLiveTextAreLeftToTheWholeReplacement)
{
    testing::ManualClock clock;
    FieldInserter inserter;
    FinalTextDelivery delivery({inserter, clock});
    // The first round has a final text equal to the live text. In the second the field holds
    // "hello word" while the live state still says "hello world": a difference taken against the
    // live text would put "!" at 11, past the end of a field of 10 units.
    for (const bool fieldChanged : {false, true}) {
        // The inserter is shared by both rounds, and each round expects exactly one write.
        inserter.writes.clear();
        QueuedRecordingSession session;
        session.textDisplayMode = TextDisplayMode::whileSpeaking;
        session.insertionTarget = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
        session.insertionTarget->baseline = fieldChanged ? QStringLiteral("hello word") : QStringLiteral("hello world");
        session.insertionTarget->insertedRange = TextRange{0, session.insertionTarget->baseline->size()};
        auto state = std::make_shared<LiveTranscriptionDeliveryState>(session.insertionTarget, false, false);
        state->insertionState = InsertionState::verified;
        state->deliveredText = QStringLiteral("hello world");
        session.liveDelivery = state;
        const QString final = fieldChanged ? QStringLiteral("hello world!") : QStringLiteral("hello world");
        // Copied before the delivery runs, since a write moves the target's inserted range.
        const TextRange whole = *session.insertionTarget->insertedRange;
        std::optional<FinalDeliveryOutcome> outcome;
        auto run = [&]() -> QCoro::Task<> {
            outcome = co_await delivery.deliverFinalText(final, session, false, false, nullptr);
        };
        run();
        ASSERT_TRUE(outcome.has_value());
        ASSERT_EQ(inserter.writes.size(), 1u);
        // The service itself writes nothing for an equal text; a changed field gets the whole.
        EXPECT_EQ(inserter.writes[0].text, final) << fieldChanged;
        EXPECT_EQ(inserter.writes[0].replaced, whole) << fieldChanged;
    }
}

// Typed text that a write could only predict is settled before the take ends: a field that comes
// to hold it ends the take verified (no panel, no selection), one that does not stays provisional.
TEST(PredictedText, IsVerifiedOnceTheFieldSettlesOnIt)
{
    for (const bool typedLive : {true, false}) {
        for (const bool settles : {true, false}) {
            testing::ManualClock clock;
            testing::ScriptedInserter inserter(clock);
            // The expected result turns on this flag alone: verified when the text settles,
            // provisional when it does not, whether the text was typed live or by the final
            // delivery.
            inserter.settles = settles;
            FinalTextDelivery delivery({inserter, clock});
            QueuedRecordingSession session;
            session.textDisplayMode = TextDisplayMode::whileSpeaking;
            session.insertionTarget = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
            if (typedLive) {
                auto live = std::make_shared<LiveTranscriptionDeliveryState>(session.insertionTarget, false, false);
                live->insertionState = InsertionState::provisional;
                live->deliveredText = QStringLiteral("hello world");
                session.liveDelivery = live;
            } else {
                // Nothing typed live: the final text goes through the typing loop, whose one
                // write is not read back in time.
                inserter.script = {InsertionResult::provisional};
            }
            std::optional<FinalDeliveryOutcome> outcome;
            auto run = [&]() -> QCoro::Task<> {
                outcome = co_await delivery.deliverFinalText(QStringLiteral("hello world"), session, false, false,
                                                             nullptr);
            };
            run();
            for (int step = 0; step < 300 && !outcome; ++step) {
                clock.advance(10ms);
                QCoreApplication::processEvents();
            }
            ASSERT_TRUE(outcome.has_value()) << typedLive << settles;
            // One request per take on both roads, including the one that makes no write of its
            // own.
            EXPECT_EQ(inserter.settleRequests, 1) << typedLive << settles;
            EXPECT_EQ(outcome->result, settles ? InsertionResult::verified : InsertionResult::provisional)
                << typedLive << settles;
            // A provisional outcome is not a delivered one, so this follows the settling and not
            // the fact that keys were sent.
            EXPECT_EQ(outcome->delivered, settles) << typedLive << settles;
            EXPECT_EQ(inserter.writes.size(), typedLive ? 0u : 1u) << "settling writes nothing";
        }
    }
}

// Live text typed into a program that took the keys in only after the read-back had given up:
// the final text is measured against what the field holds once it has settled, and only the
// part that differs is rewritten; a field that never comes to hold the live text keeps what it
// has, and the take ends provisional (its text goes to the result panel).
TEST(PredictedText, IsReplacedOnlyWhereTheSettledFieldDiffers)
{
    // The texts part after "Good morning", 12 units in, and share no ending because of the final
    // full stop. The comma and the full stop thus form one differing span, where ", everyone."
    // takes the place of " everyone".
    const QString live = QStringLiteral("Good morning everyone");
    const QString final = QStringLiteral("Good morning, everyone.");
    for (const bool keysLanded : {true, false}) {
        testing::DeliveryFixture world;
        // The content and the caret, at 6 right after "Note: ", are set before captureLive so that
        // the target is captured with them in place.
        world.m_field->m_value = QStringLiteral("Note: ");
        world.m_field->m_selection = TextRange{6, 0};
        QueuedRecordingSession session;
        session.id = QUuid::createUuid();
        session.textDisplayMode = TextDisplayMode::whileSpeaking;
        session.insertionTarget = world.captureLive();
        ASSERT_TRUE(session.insertionTarget);
        // The live piece's keys are sent; the read-back sees none of them land.
        world.m_keysIgnored = true;
        ASSERT_EQ(world.insert(live, session.insertionTarget, false, true), InsertionResult::provisional)
            << world.linesOf(*session.insertionTarget).join('\n').toStdString();
        ASSERT_TRUE(session.insertionTarget->continuityLease);
        auto state = std::make_shared<LiveTranscriptionDeliveryState>(session.insertionTarget, false, false);
        state->insertionState = InsertionState::provisional;
        state->deliveredText = live;
        session.liveDelivery = state;
        // Then the program takes them in, all of them or with the last few lost.
        world.m_keysIgnored = false;
        // The live text has 21 units; keeping 17 drops the last four, so the field ends in "Good
        // morning ever" and does not hold the live text.
        const QString held = QStringLiteral("Note: ") + (keysLanded ? live : live.left(17));
        world.m_field->m_value = held;
        world.m_field->m_selection = TextRange{held.size(), 0};
        // The live piece has already posted its own chunks. Remembering their number lets the
        // checks below look only at what the final delivery adds.
        const qsizetype typedPieces = world.m_backend.m_postedChunks.size();

        FinalTextDelivery delivery({world.m_delivery, world.m_clock});
        const FinalDeliveryOutcome outcome
            = world.drive(delivery.deliverFinalText(final, session, false, false, nullptr));
        const std::string lines = world.linesOf(*session.insertionTarget).join('\n').toStdString();
        if (keysLanded) {
            EXPECT_EQ(outcome.result, InsertionResult::verified) << lines;
            EXPECT_EQ(world.m_field->m_value, QStringLiteral("Note: ") + final) << lines;
            // Comparing the typed chunks shows that "Good morning" was not typed again, which the
            // field's final value alone would not reveal.
            EXPECT_EQ(world.m_backend.m_postedChunks.mid(typedPieces).join(QString()), QStringLiteral(", everyone."));
        } else {
            EXPECT_EQ(outcome.result, InsertionResult::provisional) << lines;
            EXPECT_FALSE(outcome.delivered);
            EXPECT_EQ(world.m_field->m_value, held) << "a field not holding the live text was written into";
            EXPECT_EQ(world.m_backend.m_postedChunks.size(), typedPieces) << "keys were typed";
        }
    }
}

// The way a final text goes into a field that takes accessibility writes, on the road where
// nothing was typed while speaking and on the one where text is shown after the recording: up to
// a few sentences it is typed, beyond that it goes in one accessibility write, without a key.
struct LongFinalCase {
    const char *name;
    qsizetype units;
    TextDisplayMode mode;
    bool isWrittenAtOnce;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LongFinalCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LongFinalCase &c, std::ostream *out)
{
    *out << c.name;
}

class LongFinalTexts : public ::testing::TestWithParam<LongFinalCase> {};

TEST_P(LongFinalTexts, TakeTheRouteTheirLengthCallsFor)
{
    const LongFinalCase &c = GetParam();
    // Pins the limit that the lengths in the table are built around. If the constant changes, this
    // fails first, rather than leaving 199 and 201 on the same side of the limit unnoticed.
    ASSERT_EQ(TextDeliveryFlow::kLongFinalTextUnits, 200);
    testing::DeliveryFixture world;
    world.m_field->m_value = QString();
    world.m_field->m_selection = TextRange{0, 0};
    FinalTextDelivery delivery({world.m_delivery, world.m_clock});
    QueuedRecordingSession session;
    session.id = QUuid::createUuid();
    session.textDisplayMode = c.mode;
    // The session gets a target but no live state, so as far as the delivery can tell nothing was
    // typed while speaking, in both display modes.
    session.insertionTarget = world.captureLive();
    ASSERT_TRUE(session.insertionTarget);
    QString text;
    // Adds whole 26-unit sentences until the length is reached, then cuts: 199 and 201 both come
    // from 208 units, 900 from 910. The text is ASCII, so the cut cannot split a character.
    while (text.size() < c.units)
        text += QStringLiteral("A sentence of the answer. ");
    text.truncate(c.units);

    const FinalDeliveryOutcome outcome
        = world.drive(delivery.deliverFinalText(text, session, false, false, nullptr));
    EXPECT_EQ(outcome.result, InsertionResult::verified) << world.linesOf(*session.insertionTarget).join('\n').toStdString();
    EXPECT_EQ(world.m_field->m_value, text);
    const QString lines = world.linesOf(*session.insertionTarget).join('\n');
    if (c.isWrittenAtOnce) {
        // The right field value is not enough here, since typing would produce it too. The empty
        // chunk list and the log entry together show which route was taken.
        EXPECT_TRUE(world.m_backend.m_postedChunks.isEmpty()) << world.m_backend.m_postedChunks.size() << " pieces typed";
        EXPECT_TRUE(lines.contains(QStringLiteral("long_text=true units=%1 ax_result=accepted").arg(c.units)))
            << lines.toStdString();
    } else {
        // The typed text may be spread over several chunks, so they are joined before the
        // comparison.
        EXPECT_EQ(world.m_backend.m_postedChunks.join(QString()), text);
        EXPECT_FALSE(lines.contains(QStringLiteral("long_text=true"))) << lines.toStdString();
    }
}

// 199 and 201 sit one unit to either side of the limit of 200, and 900 is well beyond it. Each
// length runs in both display modes with the same expected route, so the length decides and not
// the mode.
INSTANTIATE_TEST_SUITE_P(
    Lengths, LongFinalTexts,
    ::testing::Values(LongFinalCase{"typed_199_while_speaking", 199, TextDisplayMode::whileSpeaking, false},
                      LongFinalCase{"at_once_201_while_speaking", 201, TextDisplayMode::whileSpeaking, true},
                      LongFinalCase{"at_once_900_while_speaking", 900, TextDisplayMode::whileSpeaking, true},
                      LongFinalCase{"typed_199_after_recording", 199, TextDisplayMode::afterRecording, false},
                      LongFinalCase{"at_once_201_after_recording", 201, TextDisplayMode::afterRecording, true},
                      LongFinalCase{"at_once_900_after_recording", 900, TextDisplayMode::afterRecording, true}),
    [](const ::testing::TestParamInfo<LongFinalCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace talvenor
