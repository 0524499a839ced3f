/*
 * Checks how recognized text is joined, counted and typed into a field while it is still growing.
 * The typing tests set the recognized text and sample count on a state, start its delivery against
 * a scripted field, and then move a manual clock by hand, so every pause and write has an exact
 * time. The fixture owns the clock, the field and the target, and counts how often the delivery
 * asks for a retry or reports itself idle. Time passes only through advance, while settle lets
 * pending work run at the present moment.
 */
#include "session/LiveTranscriptionDeliveryState.h"

#include "ScriptedInserter.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using State = LiveTranscriptionDeliveryState;

// The texts are UTF-8 and are converted in the test. The name becomes part of the test's name, so
// it has to be unique and made of letters and digits.
struct JoinCase {
    const char *name;
    const char *recognized;
    const char *segment;
    const char *joined;
};

class JoinRule : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinRule, JoinsSegmentText)
{
    const JoinCase &c = GetParam();
    EXPECT_EQ(State::joinRecognized(QString::fromUtf8(c.recognized), QString::fromUtf8(c.segment)),
              QString::fromUtf8(c.joined));
}

// The segment is trimmed before it is joined. A space goes in before a Latin letter or digit that
// follows Latin text or its punctuation; next to Chinese or an emoji, or before a comma, nothing
// is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinRule,
    ::testing::Values(JoinCase{"LatinAfterLatin", "hello", " world ", "hello world"},
                      JoinCase{"CommaJoinsDirectly", "hello", ", there", "hello, there"},
                      JoinCase{"LatinAfterPunctuation", "Hi,", "there", "Hi, there"},
                      JoinCase{"LatinAfterChinese", "你好", "world", "你好world"},
                      JoinCase{"ChineseAfterLatin", "hello", "世界", "hello世界"},
                      JoinCase{"DigitsAreSeparated", "room", "42", "room 42"},
                      JoinCase{"LatinAfterEmoji", "ok👍", "go", "ok👍go"},
                      JoinCase{"EmojiAfterLatin", "ok", "👍 go", "ok👍 go"},
                      JoinCase{"FirstSegment", "", "  first\n", "first"},
                      JoinCase{"WhitespaceOnlyIgnored", "kept", " \n\t", "kept"}),
    [](const ::testing::TestParamInfo<JoinCase> &info) { return std::string(info.param.name); });

TEST(LiveCharacters, CountsGraphemeClusters)
{
    // Seven UTF-16 units but three characters: e with its combining accent, the thumb with its
    // skin tone, and a. Dropping two must therefore leave "a", and dropping more than there are
    // leaves an empty text.
    const QString text = QStringLiteral("e\u0301👍🏽a");
    EXPECT_EQ(State::characterCount(text), 3);
    EXPECT_EQ(State::dropCharacters(text, 2), QStringLiteral("a"));
    EXPECT_EQ(State::dropCharacters(text, 5), QString());
}

class LiveTypingTest : public ::testing::Test {
protected:
    // Each call replaces m_target, so a test that cancels the target reaches only the state made
    // last.
    std::shared_ptr<State> makeState(bool characterByCharacter = false)
    {
        m_target = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
        return std::make_shared<State>(m_target, false, characterByCharacter);
    }

    void start(const std::shared_ptr<State> &state)
    {
        // The retry callback holds the state weakly, so that it does not itself keep alive a state
        // the test has released.
        state->startDelivery(
            m_inserter, m_clock,
            [this, weak = std::weak_ptr(state)] {
                ++m_retries;
                // The live action once the capture has stopped: retry for a while, then give up.
                auto locked = weak.lock();
                // The deadline is set once, at the first failure after the capture has finished;
                // setting it again at each failure would push the end away forever.
                if (locked && locked->captureFinished && !locked->recoveryDeadline)
                    locked->recoveryDeadline = m_clock.monotonicNow() + State::kRecoveryWindow;
            },
            [this] { ++m_idles; });
        settle();
    }

    static void settle()
    {
        // One pass may queue further work, such as a resumed coroutine, so several passes are
        // made. The manual clock does not move here.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // In 10 ms steps: a loop resumed by a fired timer starts its next pause at that step.
    void advance(std::chrono::milliseconds duration)
    {
        // A duration that is no multiple of 10 ms is rounded up: 15 ms moves the clock by 20.
        for (auto passed = 0ms; passed < duration; passed += 10ms) {
            m_clock.advance(10ms);
            settle();
        }
    }

    // A write is stamped when it begins, before its writeDuration passes, so these are start
    // times.
    std::vector<std::chrono::milliseconds> writeOffsets() const
    {
        std::vector<std::chrono::milliseconds> offsets;
        for (const auto &write : m_inserter.writes)
            offsets.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(write.at - m_origin));
        return offsets;
    }

    // The clock stays declared first, because m_origin and m_inserter are initialized from it in
    // declaration order.
    testing::ManualClock m_clock;
    MonotonicTime m_origin = m_clock.monotonicNow();
    testing::ScriptedInserter m_inserter{m_clock};
    std::shared_ptr<TextInsertionTarget> m_target;
    int m_retries = 0;
    int m_idles = 0;
};

TEST_F(LiveTypingTest, TypesTheRestAndGoesIdle)
{
    auto state = makeState();
    state->recognizedText = QStringLiteral("hello");
    state->recognizedSamples = 16000;
    start(state);

    EXPECT_EQ(m_inserter.texts(), QStringList{QStringLiteral("hello")});
    EXPECT_TRUE(m_inserter.writes[0].isLive);
    EXPECT_FALSE(m_inserter.writes[0].isReplacing);
    EXPECT_EQ(state->deliveredText, QStringLiteral("hello"));
    EXPECT_EQ(state->committedSamples, 16000);
    EXPECT_EQ(state->insertionState, State::InsertionState::verified);
    EXPECT_EQ(m_idles, 1);
    EXPECT_FALSE(state->recoveryTask->isRunning());

    // New text later is only the rest.
    state->recognizedText = QStringLiteral("hello world");
    // "hello" is already delivered, so a second start must write only what follows it.
    start(state);
    EXPECT_EQ(m_inserter.texts(), (QStringList{QStringLiteral("hello"), QStringLiteral(" world")}));
}

TEST_F(LiveTypingTest, BurstDuringAWriteGoesOutInOneWrite)
{
    m_inserter.writeDuration = 50ms;
    m_inserter.script = {InsertionResult::verified, InsertionResult::provisional};
    auto state = makeState();
    state->recognizedText = QStringLiteral("one");
    state->recognizedSamples = 100;
    start(state);
    // The first write is still in flight, as the clock has not moved since it began; both joins
    // must wait for it and then leave together.
    state->recognizedText = State::joinRecognized(state->recognizedText, QStringLiteral("two"));
    state->recognizedSamples = 200;
    state->recognizedText = State::joinRecognized(state->recognizedText, QStringLiteral("three"));
    state->recognizedSamples = 300;
    advance(50ms);
    // The first write caught up with its snapshot, which covered only "one".
    EXPECT_EQ(state->committedSamples, 100);
    // The second write began at 50 ms and ends at 100 ms. Only then do the 300 samples count as
    // committed, and a provisional result is enough for that.
    advance(50ms);

    EXPECT_EQ(m_inserter.texts(), (QStringList{QStringLiteral("one"), QStringLiteral(" two three")}));
    EXPECT_EQ(state->deliveredText, QStringLiteral("one two three"));
    EXPECT_EQ(state->committedSamples, 300);
    EXPECT_EQ(state->insertionState, State::InsertionState::provisional);
}

TEST_F(LiveTypingTest, RetryableWritesBackOffWithoutLimitWhileSpeaking)
{
    m_inserter.script = {InsertionResult::retryable, InsertionResult::retryable, InsertionResult::retryable,
                         InsertionResult::retryable, InsertionResult::retryable, InsertionResult::verified};
    auto state = makeState();
    state->recognizedText = QStringLiteral("text");
    start(state);
    advance(5000ms);

    // The pauses are 100, 200 and then 400 ms each. With captureFinished unset no deadline is ever
    // set, so the writes at 1100 and 1500 ms still go out.
    EXPECT_EQ(writeOffsets(), (std::vector<std::chrono::milliseconds>{0ms, 100ms, 300ms, 700ms, 1100ms, 1500ms}));
    EXPECT_EQ(m_retries, 5);
    EXPECT_EQ(state->deliveredText, QStringLiteral("text"));
    EXPECT_FALSE(state->stopped);
}

TEST_F(LiveTypingTest, AfterTheStopRetriesEndOneSecondAfterTheFirstFailure)
{
    // More failures than can be used up, since the field answers verified once its script is empty
    // and would end the retries early.
    m_inserter.script = std::deque<InsertionResult>(20, InsertionResult::retryable);
    auto state = makeState();
    state->captureFinished = true;
    state->recognizedText = QStringLiteral("text");
    start(state);
    advance(5000ms);

    // Failures at 0, 100, 300 and 700 ms are retried; the one at 1100 ms is past the deadline.
    EXPECT_EQ(writeOffsets(), (std::vector<std::chrono::milliseconds>{0ms, 100ms, 300ms, 700ms, 1100ms}));
    EXPECT_TRUE(state->stopped);
    EXPECT_TRUE(state->writeBlocked);
    EXPECT_FALSE(state->uncertain);
    EXPECT_FALSE(state->recoveryTask->isRunning());
}

TEST_F(LiveTypingTest, OneCharacterRefusedIsRetriedWithTheWholeRest)
{
    // The refused single character is followed by one write of everything left, "本語", at once and
    // without the retry callback, which is why m_retries stays 0.
    m_inserter.script = {InsertionResult::verified, InsertionResult::notInserted, InsertionResult::verified};
    auto state = makeState(true);
    state->recognizedText = QStringLiteral("日本語");
    start(state);

    EXPECT_EQ(m_inserter.texts(),
              (QStringList{QStringLiteral("日"), QStringLiteral("本"), QStringLiteral("本語")}));
    EXPECT_EQ(state->deliveredText, QStringLiteral("日本語"));
    EXPECT_EQ(m_retries, 0);
}

TEST_F(LiveTypingTest, ReducedMotionWritesTheWholeRestEvenCharacterByCharacter)
{
    m_target = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
    // Built by hand because makeState passes false for the second argument, which here has to win
    // over the third.
    auto state = std::make_shared<State>(m_target, true, true);
    state->recognizedText = QStringLiteral("abc");
    start(state);
    EXPECT_EQ(m_inserter.texts(), QStringList{QStringLiteral("abc")});
}

struct FailureCase {
    const char *name;
    InsertionResult result;
    bool uncertain;
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class LiveTypingFailure : public LiveTypingTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LiveTypingFailure, StopsTypingForGood)
{
    m_inserter.script = {GetParam().result};
    auto state = makeState();
    state->recognizedText = QStringLiteral("text");
    start(state);

    // The retry callback runs for these final results as well, once, although no further write
    // follows.
    EXPECT_EQ(m_retries, 1);
    EXPECT_TRUE(state->stopped);
    EXPECT_TRUE(state->writeBlocked);
    EXPECT_EQ(state->uncertain, GetParam().uncertain);
    EXPECT_EQ(state->insertionState, State::InsertionState::none);

    // New text and a new start must not reopen a blocked state. The script is used up, so another
    // write would be answered verified and show up in the count.
    state->recognizedText = QStringLiteral("text and more");
    start(state);
    EXPECT_EQ(m_inserter.writes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Results, LiveTypingFailure,
                         ::testing::Values(FailureCase{"NotInserted", InsertionResult::notInserted, false},
                                           FailureCase{"Uncertain", InsertionResult::uncertain, true},
                                           FailureCase{"EventsSentUnverified", InsertionResult::eventsSentUnverified,
                                                       true}),
                         [](const ::testing::TestParamInfo<FailureCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(LiveTypingTest, CancellationEndsThePauseWithoutAnotherWrite)
{
    m_inserter.script = {InsertionResult::retryable};
    auto state = makeState();
    state->recognizedText = QStringLiteral("text");
    start(state);
    ASSERT_TRUE(state->recoveryTask->isRunning());

    // The loop is in its 100 ms pause. Settling without moving the clock shows that the pause is
    // cut short instead of running out, and the 1000 ms afterwards would expose a retry left
    // behind.
    state->stopAndBlock();
    settle();
    EXPECT_FALSE(state->recoveryTask->isRunning());
    advance(1000ms);
    EXPECT_EQ(m_inserter.writes.size(), 1u);
}

TEST_F(LiveTypingTest, CancelledTargetOrReleasedStateEndsTheLoop)
{
    m_inserter.writeDuration = 10ms;
    auto state = makeState();
    state->recognizedText = QStringLiteral("one");
    start(state);
    // Cancelled while the first write is in flight: that write still ends at 10 ms, but " two"
    // must not follow it.
    m_target->cancel();
    state->recognizedText = QStringLiteral("one two");
    advance(10ms);
    EXPECT_EQ(m_inserter.writes.size(), 1u);
    EXPECT_FALSE(state->recoveryTask->isRunning());

    auto released = makeState();
    released->recognizedText = QStringLiteral("gone");
    start(released);
    // The task is kept apart from the state, so that it can still be asked after the state is
    // released. The second write counted below is "gone", which had begun before the release.
    const auto task = released->recoveryTask;
    released.reset();
    advance(10ms);
    EXPECT_EQ(m_inserter.writes.size(), 2u);
    EXPECT_FALSE(task->isRunning());
}

} // namespace
} // namespace talvenor
