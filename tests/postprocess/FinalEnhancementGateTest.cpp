/*
 * Checks that a gate runs one enhancement of a finished transcript, hands its outcome to later
 * callers too, and logs the completed run as well as each repeated attempt. The fixture feeds the
 * gate fake operations driven by a manual clock and collects the log lines, so results, durations
 * and log text can be compared exactly. Time stands still until a test advances the clock, so a
 * test with a slow operation starts its calls, moves the clock and then waits for the tasks.
 * Failure, cancellation and destruction of the gate during a run are checked the same way.
 */
#include "postprocess/FinalEnhancementGate.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;
using namespace std::chrono_literals;

namespace {

using Disposition = FinalEnhancementDisposition;

// The gate's log lines show this id in upper case and without braces, as kHead spells it out.
const QUuid kSession = QUuid::fromString(QStringLiteral("{0f8e2c34-5a6b-4c7d-8e9f-a0b1c2d3e4f5}"));
// %1 takes the event name through arg(); what follows the model name differs per event and is
// appended by the tests.
const QString kHead = QStringLiteral(
    "[TranscriptionPipeline] stage=final_enhancement event=%1 session=0F8E2C34-5A6B-4C7D-8E9F-A0B1C2D3E4F5 model=qwen-plus");

class FinalEnhancementGateTest : public ::testing::Test {
protected:
    // An enhancement that takes `duration` on the manual clock, then answers `answer`; a
    // cancellation on the way ends it with that error.
    FinalEnhancementGate::Operation slowOperation(QString answer, std::chrono::milliseconds duration)
    {
        // The captures live in the closure and not in the coroutine frame, so the operation object
        // must stay alive until the coroutine has finished, including the time it is suspended in
        // sleepFor.
        return [this, answer, duration](RequestContext context) -> QCoro::Task<TextResult> {
            ++m_operationCalls;
            if (!co_await sleepFor(m_clock, duration, context.cancellation))
                co_return CloudRequestError(RequestCancelled{});
            co_return answer;
        };
    }

    FinalEnhancementGate::Operation immediateOperation(TextResult answer)
    {
        // Nothing here suspends and the clock does not move, so runs with this operation report a
        // duration of 0 ms. An error can be passed as well as a text, since TextResult holds
        // either.
        return [this, answer](RequestContext) -> QCoro::Task<TextResult> {
            ++m_operationCalls;
            co_return answer;
        };
    }

    FinalEnhancementInvocation runOnce(FinalEnhancementGate::Operation operation, const QString &input = kInput)
    {
        // Runs an event loop until the task is done. It suits operations that do not sleep on the
        // manual clock, because nothing would advance that clock meanwhile.
        return QCoro::waitFor(m_gate.perform(input, std::move(operation)));
    }

    static inline const QString kInput = QStringLiteral("um so the meeting is at ten");

    // Members are built in declaration order, and m_gate's initialiser passes m_clock on, so the
    // clock must stay above the gate.
    ManualClock m_clock;
    QStringList m_lines;
    int m_operationCalls = 0;
    FinalEnhancementGate m_gate{kSession, QStringLiteral("qwen-plus"), [this](const QString &line) { m_lines.append(line); },
                                m_clock};
};

TEST_F(FinalEnhancementGateTest, TwoPerformsMakeOneEnhancementAndOneCompletionLine)
{
    QCoro::Task<FinalEnhancementInvocation> first =
        m_gate.perform(kInput, slowOperation(QStringLiteral("The meeting is at ten."), 250ms));
    // Its text and its 10 ms both differ from the first call's, so the result would betray a
    // second run.
    QCoro::Task<FinalEnhancementInvocation> second =
        m_gate.perform(kInput, slowOperation(QStringLiteral("never asked"), 10ms));
    EXPECT_TRUE(m_gate.hasStarted());
    // The clock must move before the waitFor calls below; waiting first would leave the operation
    // asleep.
    m_clock.advance(250ms);

    const FinalEnhancementInvocation a = QCoro::waitFor(std::move(first));
    const FinalEnhancementInvocation b = QCoro::waitFor(std::move(second));
    const FinalEnhancementResult expected{QStringLiteral("The meeting is at ten."), Disposition::changed, 250};
    EXPECT_EQ(a, (FinalEnhancementInvocation{expected, true}));
    EXPECT_EQ(b, (FinalEnhancementInvocation{expected, false}));
    EXPECT_EQ(m_operationCalls, 1);
    // The duplicate line comes first because the second call is reported when it is made, while
    // the run completes only once the clock has moved.
    EXPECT_EQ(m_lines, (QStringList{kHead.arg(QLatin1String("invariant_violation")) + QStringLiteral(" reason=duplicate_attempt"),
                                    kHead.arg(QLatin1String("completed")) + QStringLiteral(" outcome=changed duration_ms=250")}));

    // A later attempt gets the stored result at once.
    EXPECT_EQ(runOnce(immediateOperation(QStringLiteral("other"))), (FinalEnhancementInvocation{expected, false}));
    EXPECT_EQ(m_operationCalls, 1);
    // The repeated attempt adds a line of its own even though the run is long over.
    EXPECT_EQ(m_lines.size(), 3);
}

// `answer` is what the operation returns; `text` and `disposition` are what the caller must get
// back for kInput.
struct OutcomeCase {
    const char *name;
    TextResult answer;
    QString text;
    Disposition disposition;
};

// GoogleTest finds this through the argument's namespace and prints the case name instead of the
// struct's bytes when a test fails.
void PrintTo(const OutcomeCase &c, std::ostream *os)
{
    *os << c.name;
}


class FinalEnhancementOutcomeTest : public FinalEnhancementGateTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(FinalEnhancementOutcomeTest, DeliversTheAnswerOrTheTranscript)
{
    const FinalEnhancementInvocation invocation = runOnce(immediateOperation(GetParam().answer));
    EXPECT_EQ(invocation.result, (FinalEnhancementResult{GetParam().text, GetParam().disposition, 0}));
    EXPECT_TRUE(invocation.executed);
    ASSERT_EQ(m_lines.size(), 1);
    EXPECT_EQ(m_lines.at(0), kHead.arg(QLatin1String("completed")) + QStringLiteral(" outcome=")
                                 + kFinalEnhancementDispositionTable.text(GetParam().disposition)
                                 + QStringLiteral(" duration_ms=0"));
}

// An answer of nothing but whitespace falls back to the transcript and counts as unchanged, not as
// failed. An error delivers the transcript as well, but is marked failed.
INSTANTIATE_TEST_SUITE_P(
    Answers, FinalEnhancementOutcomeTest,
    ::testing::Values(
        OutcomeCase{"Changed", QStringLiteral("So the meeting is at ten."), QStringLiteral("So the meeting is at ten."),
                    Disposition::changed},
        OutcomeCase{"SameText", QStringLiteral("um so the meeting is at ten"), QStringLiteral("um so the meeting is at ten"),
                    Disposition::unchanged},
        OutcomeCase{"OnlySpaces", QStringLiteral("  \n "), QStringLiteral("um so the meeting is at ten"),
                    Disposition::unchanged},
        OutcomeCase{"Error", CloudRequestError(MultimodalServiceError::httpError(502, QStringLiteral("bad gateway"))),
                    QStringLiteral("um so the meeting is at ten"), Disposition::failed}),
    [](const ::testing::TestParamInfo<OutcomeCase> &info) { return std::string(info.param.name); });

TEST_F(FinalEnhancementGateTest, AThrowingOperationFailsWithoutFailingTheGate)
{
    const FinalEnhancementInvocation invocation =
        runOnce([](RequestContext) -> QCoro::Task<TextResult> {
            // The unreachable co_return below makes this lambda a coroutine. Without it the
            // exception would leave the call itself instead of being rethrown where the task is
            // awaited.
            throw std::runtime_error("broken");
            co_return QString();
        });
    EXPECT_EQ(invocation.result, (FinalEnhancementResult{kInput, Disposition::failed, 0}));
}

TEST_F(FinalEnhancementGateTest, CancellingAWaitingCallerCancelsTheSharedEnhancementForEveryone)
{
    RequestContext caller{std::chrono::seconds(30), std::make_shared<CancellationFlag>()};
    std::optional<std::chrono::milliseconds> seenTimeout;
    // Wraps the slow operation to record the timeout that reaches it, which must be the caller's
    // 30 seconds.
    auto operation = [&, inner = slowOperation(QStringLiteral("late"), 1h)](RequestContext context) {
        seenTimeout = context.timeoutOverride;
        return inner(std::move(context));
    };
    QCoro::Task<FinalEnhancementInvocation> first = m_gate.perform(kInput, operation, caller);
    // This caller brings no cancellation of its own, yet it shares the run and so ends with the
    // first caller's cancellation.
    QCoro::Task<FinalEnhancementInvocation> second = m_gate.perform(kInput, slowOperation(QStringLiteral("x"), 1ms));
    // Advancing before the cancellation gives the failed run its 40 ms, far short of the hour the
    // operation would take.
    m_clock.advance(40ms);
    caller.cancellation->cancel();

    const FinalEnhancementInvocation a = QCoro::waitFor(std::move(first));
    const FinalEnhancementInvocation b = QCoro::waitFor(std::move(second));
    EXPECT_EQ(a.result, (FinalEnhancementResult{kInput, Disposition::failed, 40}));
    EXPECT_EQ(b.result, a.result);
    EXPECT_TRUE(a.executed);
    EXPECT_FALSE(b.executed);
    EXPECT_EQ(seenTimeout, std::chrono::milliseconds(30s));
    EXPECT_EQ(m_lines.last(), kHead.arg(QLatin1String("completed")) + QStringLiteral(" outcome=failed duration_ms=40"));
}

TEST_F(FinalEnhancementGateTest, TheRunOutlivesAGateDestroyedWhileItWaits)
{
    auto gate = std::make_unique<FinalEnhancementGate>(kSession, QStringLiteral("none"),
                                                       [this](const QString &line) { m_lines.append(line); }, m_clock);
    QCoro::Task<FinalEnhancementInvocation> pending = gate->perform(kInput, slowOperation(QStringLiteral("Done."), 5ms));
    // The run is suspended in its 5 ms sleep here, so what it needs to finish and to log must not
    // belong to the gate alone.
    gate.reset();
    m_clock.advance(5ms);
    EXPECT_EQ(QCoro::waitFor(std::move(pending)).result.text, QStringLiteral("Done."));
    ASSERT_EQ(m_lines.size(), 1);
    EXPECT_TRUE(m_lines.at(0).contains(QLatin1String(" model=none outcome=changed duration_ms=5")));
}

TEST(FinalEnhancementDecisionTest, RunsOnlyWithEveryFlagAndAWrittenTranscript)
{
    const QString text = QStringLiteral(" words ");
    // Each flag is switched off in turn while the rest stays valid. A text of whitespace fails
    // even with the flags on, whereas spaces around words do no harm.
    EXPECT_TRUE(finalEnhancement::trimmedNonEmpty(true, true, text, true));
    EXPECT_FALSE(finalEnhancement::trimmedNonEmpty(true, true, QStringLiteral(" \t  "), true));
    EXPECT_FALSE(finalEnhancement::trimmedNonEmpty(false, true, text, true));
    EXPECT_FALSE(finalEnhancement::trimmedNonEmpty(true, false, text, true));
    EXPECT_FALSE(finalEnhancement::trimmedNonEmpty(true, true, text, false));
}

} // namespace
