/*
 * Checks how a request is run through the acceleration scheduler: it takes a slot, is attempted,
 * pauses the scheduler on a rate limit, is attempted again while retries remain, and gives every
 * slot back. start launches a run with the current script and leaves its result in a shared
 * optional, and settle turns the event loop and moves the manual clock until that result is there.
 * Time passes only through this clock, so pauses can be measured to the second. A run keeps the
 * script it was started with, which lets a test put a new one in place for the next run.
 */
#include "segmentation/ScheduledPostprocessRequest.h"

#include "support/ManualClock.h"

#include <QCoro/QCoroSignal>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

// What each attempt answers, in order; an attempt past the list hangs until it is cancelled.
struct AttemptScript {
    std::vector<TextResult> answers;
    int attempts = 0;
    std::vector<std::chrono::milliseconds> timeouts;
};

QCoro::Task<TextResult> scriptedAttempt(std::shared_ptr<AttemptScript> script, RequestContext context)
{
    // Counted before any waiting, so an attempt that hangs shows up in attempts too.
    const std::size_t index = std::size_t(script->attempts++);
    script->timeouts.push_back(context.timeout());
    if (index < script->answers.size())
        co_return script->answers[index];
    // A cancellation that has already happened would send no further signal, and waiting for it
    // would never end; hence the check first.
    if (!context.isCancelled())
        co_await qCoro(context.cancellation.get(), &CancellationFlag::cancelled);
    co_return RequestCancelled{};
}

// Nobody waits for this task. The request and the shared outcome are passed by value so that they
// live in the coroutine, which runs on after start has returned.
QCoro::Task<> trackRequest(QCoro::Task<TextResult> request, std::shared_ptr<std::optional<TextResult>> outcome)
{
    *outcome = co_await std::move(request);
}

AccelerationRateLimit rateLimited(std::optional<double> retryAfter = std::nullopt)
{
    return AccelerationRateLimit{retryAfter};
}

class ScheduledPostprocessRequestTest : public ::testing::Test {
protected:
    // The runs belong to this session, so it is registered before the first of them starts.
    ScheduledPostprocessRequestTest() { scheduler.registerSession(sessionId, {}); }

    std::shared_ptr<std::optional<TextResult>> start(std::map<AccelerationTunable, double> values = {})
    {
        AccelerationConfiguration configuration;
        configuration.values = std::move(values);
        auto outcome = std::make_shared<std::optional<TextResult>>();
        // The classifier reads the result as an error, and std::get throws on a text, so it may
        // only be asked about failed attempts.
        trackRequest(runScheduledPostprocessRequest<TextResult>(
                         {.scheduler = &scheduler, .clock = &clock, .sessionId = sessionId, .configuration = configuration},
                         [script = script](RequestContext context) { return scriptedAttempt(script, std::move(context)); },
                         [](const TextResult &result) { return rateLimitIn(std::get<CloudRequestError>(result)); },
                         cancellation),
                     outcome);
        return outcome;
    }

    // Lets the event loop and the clock run until `isDone`, advancing the clock a second at a
    // time whenever nothing else is left to do.
    bool settle(const std::function<bool()> &isDone, std::chrono::seconds limit = 600s)
    {
        // A limit of 0s still gives one round of 20 turns. If the run ends in that round, settle
        // returns before the clock moves, so a pause can then be measured in full.
        for (std::chrono::seconds spent{0}; spent <= limit; ++spent) {
            for (int turn = 0; turn < 20 && !isDone(); ++turn)
                QCoreApplication::processEvents();
            if (isDone())
                return true;
            clock.advance(1s);
        }
        return isDone();
    }

    // How long, in whole seconds, the scheduler stays paused from now.
    int secondsPaused()
    {
        int seconds = 0;
        // Measuring uses the pause up, leaving the scheduler free for the next run. The bound of
        // 1000 keeps an endless pause from hanging the test.
        while (scheduler.isPaused() && seconds < 1000) {
            clock.advance(1s);
            ++seconds;
        }
        return seconds;
    }

    talvenor::testing::ManualClock clock;
    AccelerationScheduler scheduler{clock};
    QUuid sessionId = QUuid::createUuid();
    std::shared_ptr<AttemptScript> script = std::make_shared<AttemptScript>();
    std::shared_ptr<CancellationFlag> cancellation = std::make_shared<CancellationFlag>();
};

TEST_F(ScheduledPostprocessRequestTest, AnAnswerIsReturnedAndItsSlotGivenBack)
{
    script->answers = {QStringLiteral("polished")};
    // The 45 seconds set here must reach the attempt through its context as 45000 ms.
    auto outcome = start({{AccelerationTunable::postTimeout, 45}});
    ASSERT_TRUE(settle([&] { return outcome->has_value(); }));
    EXPECT_EQ(std::get<QString>(**outcome), QStringLiteral("polished"));
    EXPECT_EQ(script->timeouts, std::vector<std::chrono::milliseconds>{45000ms}) << "the request's own time-out";
    EXPECT_EQ(scheduler.activeCount(), 0u);
    EXPECT_FALSE(scheduler.isPaused());
}

TEST_F(ScheduledPostprocessRequestTest, RateLimitsAreTriedAgainUpToTheRetriesThenPassedOn)
{
    struct Case {
        double retries;
        int expectedAttempts;
        int lastPauseSeconds; // max(Retry-After 0, 1 s × 2^last attempt, capped at 30 s)
    };
    // The pause doubles with each attempt: 1 s after the first, then 2, 4, 8 and 16. With 2
    // retries the third attempt ends with 4 s; with 5 retries the sixth would reach 32 s and is
    // held to 30.
    for (const Case &c : {Case{0, 1, 1}, Case{2, 3, 4}, Case{5, 6, 30}}) {
        SCOPED_TRACE(c.retries);
        script = std::make_shared<AttemptScript>();
        // Ten answers are more than the six attempts of the largest case, so no attempt hangs and
        // one attempt too many would be counted.
        script->answers.assign(10, CloudRequestError(rateLimited()));
        auto outcome = start({{AccelerationTunable::rateLimitRetries, c.retries}});
        ASSERT_TRUE(settle([&] { return outcome->has_value(); }));
        EXPECT_EQ(script->attempts, c.expectedAttempts);
        EXPECT_TRUE(rateLimitIn(std::get<CloudRequestError>(**outcome)));
        EXPECT_EQ(scheduler.activeCount(), 0u) << "every attempt's slot is given back";
        EXPECT_EQ(secondsPaused(), c.lastPauseSeconds) << "the last rate limit still pauses everybody";
    }
}

TEST_F(ScheduledPostprocessRequestTest, ALongRetryAfterIsHonouredBeyondTheLargestBackOff)
{
    script->answers = {CloudRequestError(rateLimited(90.0))};
    auto outcome = start({{AccelerationTunable::rateLimitRetries, 0}});
    // No retries and no clock step: the 90 seconds counted next are exactly what the single rate
    // limit asked for, well above the 30 s of the back-off.
    ASSERT_TRUE(settle([&] { return outcome->has_value(); }, 0s));
    EXPECT_EQ(secondsPaused(), 90);

    script = std::make_shared<AttemptScript>();
    script->answers = {CloudRequestError(rateLimited(100000.0))};
    auto unbounded = start({{AccelerationTunable::rateLimitRetries, 0}});
    ASSERT_TRUE(settle([&] { return unbounded->has_value(); }, 0s));
    EXPECT_EQ(secondsPaused(), int(AccelerationScheduler::kMaximumPause.count()))
        << "no server stops the program's requests for longer than the scheduler allows";
}

TEST_F(ScheduledPostprocessRequestTest, TheNextAttemptWaitsOutThePauseAndSucceeds)
{
    script->answers = {CloudRequestError(rateLimited(3.0)), QStringLiteral("after the pause")};
    auto outcome = start();
    // The event loop turns but the clock stands still, so the pause of 3 seconds cannot run out
    // here.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(script->attempts, 1) << "the retry is not admitted while the scheduler is paused";
    EXPECT_TRUE(scheduler.isPaused());
    ASSERT_TRUE(settle([&] { return outcome->has_value(); }));
    EXPECT_EQ(script->attempts, 2);
    EXPECT_EQ(std::get<QString>(**outcome), QStringLiteral("after the pause"));
}

TEST_F(ScheduledPostprocessRequestTest, ATimeOutIsNeverTriedAgain)
{
    // The script is empty, so the first attempt hangs and the time-out of 5 seconds has to end it.
    // The 5 retries show that a time-out is not handled like a rate limit.
    auto outcome = start({{AccelerationTunable::postTimeout, 5}, {AccelerationTunable::rateLimitRetries, 5}});
    ASSERT_TRUE(settle([&] { return outcome->has_value(); }, 10s));
    EXPECT_EQ(script->attempts, 1);
    EXPECT_EQ(std::get<CloudRequestError>(**outcome), CloudRequestError(operationTimedOutError()));
    EXPECT_EQ(scheduler.activeCount(), 0u);
    EXPECT_FALSE(scheduler.isPaused());
}

TEST_F(ScheduledPostprocessRequestTest, OtherErrorsAndCancellationEndTheRunAtOnce)
{
    script->answers = {CloudRequestError(NetworkRequestError{})};
    auto failed = start({{AccelerationTunable::rateLimitRetries, 5}});
    ASSERT_TRUE(settle([&] { return failed->has_value(); }, 0s));
    EXPECT_EQ(script->attempts, 1);
    EXPECT_TRUE(std::holds_alternative<NetworkRequestError>(std::get<CloudRequestError>(**failed)));

    script = std::make_shared<AttemptScript>(); // hangs until cancelled
    auto cancelled = start();
    // The attempt must be under way before the cancellation, so that a running request is
    // interrupted and not one that has yet to start.
    settle([&] { return script->attempts == 1; }, 0s);
    cancellation->cancel();
    ASSERT_TRUE(settle([&] { return cancelled->has_value(); }, 0s));
    EXPECT_TRUE(std::holds_alternative<RequestCancelled>(std::get<CloudRequestError>(**cancelled)));
    EXPECT_EQ(scheduler.activeCount(), 0u);

    // Uses the flag cancelled above and the same script, so attempts would rise to 2 if a request
    // were made.
    auto neverStarted = start();
    ASSERT_TRUE(settle([&] { return neverStarted->has_value(); }, 0s));
    EXPECT_EQ(script->attempts, 1) << "an already cancelled caller makes no request";
}

} // namespace
