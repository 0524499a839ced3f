#include "net/OperationTimeout.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <variant>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

struct OperationFailed {
    int code = 0;
};
using Result = std::variant<QString, NetworkRequestError, OperationFailed>;

// An operation the test finishes by hand, or that ends on its own when the race stops it.
struct Script {
    std::optional<std::chrono::milliseconds> seenTimeout;
    std::optional<Result> answer;
    bool isStopped = false;
    bool honoursStop = true;
    bool hasEnded = false;
};

QCoro::Task<Result> scripted(std::shared_ptr<Script> script, TimedOperation timed)
{
    script->seenTimeout = timed.requestTimeout;
    std::stop_callback onStop(timed.stop, [script] { script->isStopped = true; });
    while (!script->answer && !(script->honoursStop && script->isStopped))
        co_await QCoro::sleepFor(1ms);
    script->hasEnded = true;
    co_return script->answer ? *script->answer : Result(OperationFailed{-999});
}

QCoro::Task<Result> immediate(Result result, TimedOperation)
{
    co_return result;
}

QCoro::Task<> track(QCoro::Task<Result> race, std::shared_ptr<std::optional<Result>> outcome)
{
    *outcome = co_await std::move(race);
}

bool runUntil(const std::function<bool()> &isDone)
{
    QDeadlineTimer deadline(5s);
    while (!isDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return isDone();
}

void runFor(std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class OperationTimeoutTest : public ::testing::Test {
protected:
    std::shared_ptr<std::optional<Result>> race(double seconds, std::function<QCoro::Task<Result>(TimedOperation)> operation)
    {
        auto outcome = std::make_shared<std::optional<Result>>();
        track(runWithTimeout<Result>(clock, seconds, std::move(operation)), outcome);
        return outcome;
    }

    talvenor::testing::ManualClock clock;
    std::shared_ptr<Script> script = std::make_shared<Script>();
};

TEST_F(OperationTimeoutTest, AnOperationThatEndsFirstDecidesAndTheSleeperGoesQuietly)
{
    auto outcome = race(30, [script = script](TimedOperation timed) { return scripted(script, timed); });
    EXPECT_EQ(script->seenTimeout, 30000ms) << "the operation's requests get the same limit";
    EXPECT_EQ(clock.activeTimerCount(), 1);
    script->answer = QStringLiteral("text");
    ASSERT_TRUE(runUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(std::get<QString>(**outcome), QStringLiteral("text"));
    EXPECT_EQ(clock.activeTimerCount(), 0);
    EXPECT_FALSE(script->isStopped);
}

TEST_F(OperationTimeoutTest, AnOperationErrorIsPassedOnUnchanged)
{
    auto outcome = race(30, [](TimedOperation timed) { return immediate(OperationFailed{429}, timed); });
    ASSERT_TRUE(runUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(std::get<OperationFailed>(**outcome).code, 429);
}

TEST_F(OperationTimeoutTest, ASleeperThatEndsFirstStopsTheOperationAndWaitsForItBeforeTimingOut)
{
    auto outcome = race(2.5, [script = script](TimedOperation timed) { return scripted(script, timed); });
    clock.advance(2499ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(script->isStopped);
    clock.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return outcome->has_value(); }));
    EXPECT_TRUE(script->isStopped);
    EXPECT_TRUE(script->hasEnded) << "the race returns only after the operation ended";
    const auto &error = std::get<NetworkRequestError>(**outcome);
    EXPECT_EQ(error.codeValue(), -1001);
}

TEST_F(OperationTimeoutTest, TheTimeOutWaitsForAnOperationSlowToStop)
{
    script->honoursStop = false;
    auto outcome = race(1, [script = script](TimedOperation timed) { return scripted(script, timed); });
    clock.advance(1s);
    runFor(50ms);
    EXPECT_TRUE(script->isStopped);
    EXPECT_FALSE(outcome->has_value()) << "returned while the operation was still running";
    script->answer = QStringLiteral("late");
    ASSERT_TRUE(runUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(std::get<NetworkRequestError>(**outcome).code, NetworkErrorCode::timedOut)
        << "the sleeper finished first, so its error decides";
}

TEST_F(OperationTimeoutTest, ZeroSecondsLetsWhicheverEndsFirstDecide)
{
    auto atOnce = race(0, [](TimedOperation timed) { return immediate(QStringLiteral("now"), timed); });
    ASSERT_TRUE(runUntil([&] { return atOnce->has_value(); }));
    EXPECT_EQ(std::get<QString>(**atOnce), QStringLiteral("now"));

    auto pending = race(0, [script = script](TimedOperation timed) { return scripted(script, timed); });
    EXPECT_EQ(script->seenTimeout, 0ms);
    clock.advance(0ms);
    ASSERT_TRUE(runUntil([&] { return pending->has_value(); }));
    EXPECT_EQ(std::get<NetworkRequestError>(**pending).code, NetworkErrorCode::timedOut);
}

} // namespace
