/*
 * Checks when queued requests are admitted, held back or cancelled, and how a rate-limit response
 * becomes a pause length. A test registers sessions, starts requests and then alternates between
 * changing the scheduler or the manual clock and running the event loop, because a waiting
 * coroutine is resumed from the loop and not inside the call that frees it. Results land in shared
 * slots that stay empty while a request waits. Session order, the limits of the first session in a
 * batch, and pauses together decide who goes next, and an admitted request holds its slot until it
 * is released.
 */
#include "net/AccelerationRateLimit.h"
#include "segmentation/AccelerationScheduler.h"
#include "support/ManualClock.h"
#include "transports/RequestContext.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <limits>

using namespace talvenor;
using namespace std::chrono_literals;
using Admission = AccelerationScheduler::Admission;

namespace {

// The outcome of one acquire(), once its coroutine has been resumed.
using Outcome = std::shared_ptr<std::optional<Admission>>;

// Stores the result once the awaited task ends. Both parameters are taken by value, so they live
// in the coroutine's own frame; the slot therefore stays valid even if the test has already
// dropped its copy.
QCoro::Task<> track(QCoro::Task<Admission> acquiring, Outcome outcome)
{
    *outcome = co_await std::move(acquiring);
}

// Drives one scheduler on a hand-moved clock. Members are destroyed in reverse order, so the
// scheduler goes first, then the clock it was built on, and last the helper that runs the event
// loop once more; reordering the members would break this.
class AccelerationSchedulerTest : public ::testing::Test {
protected:
    QUuid session(const AccelerationConfiguration &configuration = {})
    {
        const QUuid id = QUuid::createUuid();
        scheduler.registerSession(id, configuration);
        return id;
    }

    // Starts a request; returns its id and its outcome slot.
    std::pair<QUuid, Outcome> request(const QUuid &sessionId, AccelerationWorkKind kind = AccelerationWorkKind::asr,
                                      bool isTail = false, bool prefersTail = false,
                                      std::shared_ptr<CancellationFlag> cancellation = {})
    {
        const QUuid id = QUuid::createUuid();
        auto outcome = std::make_shared<std::optional<Admission>>();
        // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
        // without its handle, and the outcome slot is the way to observe it.
        track(scheduler.acquire(id, sessionId, kind, isTail, prefersTail, std::move(cancellation)), outcome);
        return {id, outcome};
    }

    static void runEventLoop() { QCoreApplication::processEvents(); }

    // The scheduler fails the requests still waiting when it goes, from the event loop: it runs
    // once more after the scheduler, so that no request is left suspended at the end of a test.
    struct ResumeAfterTheScheduler {
        ~ResumeAfterTheScheduler() { runEventLoop(); }
    } resumeAfterTheScheduler;
    talvenor::testing::ManualClock clock;
    AccelerationScheduler scheduler{clock};
};

TEST_F(AccelerationSchedulerTest, AdmitsUpToTheLookaheadAndMovesUpWhenAnEarlierSessionLeaves)
{
    // With the default lookahead of 1, the first session and one after it may run, so A and B are
    // eligible and C is not.
    const QUuid a = session(), b = session(), c = session();
    auto [aRequest, aOutcome] = request(a);
    auto [bRequest, bOutcome] = request(b);
    auto [cRequest, cOutcome] = request(c);
    EXPECT_FALSE(aOutcome->has_value()) << "resumed inline, inside acquire()";
    runEventLoop();
    EXPECT_EQ(*aOutcome, Admission::admitted);
    EXPECT_EQ(*bOutcome, Admission::admitted);
    EXPECT_FALSE(cOutcome->has_value());

    // This frees both slots while A and B stay registered, which leaves C's place in the order as
    // the one thing holding it back.
    scheduler.release(aRequest);
    scheduler.release(bRequest);
    runEventLoop();
    EXPECT_FALSE(cOutcome->has_value()) << "C stands third while A and B are registered";

    scheduler.unregisterSession(a);
    EXPECT_FALSE(cOutcome->has_value()) << "resumed inline, inside unregister()";
    runEventLoop();
    EXPECT_EQ(*cOutcome, Admission::admitted);
}

TEST_F(AccelerationSchedulerTest, TailPriorityThenRegistrationOrderThenArrival)
{
    const QUuid first = session(), second = session();
    // The two blockers take both slots, so the next four requests have to queue. They arrive in an
    // order that differs from the order of admission expected below.
    auto [blocker1, b1] = request(first);
    auto [blocker2, b2] = request(first);
    auto [later, laterOutcome] = request(second);
    auto [early, earlyOutcome] = request(first);
    auto [tail, tailOutcome] = request(first, AccelerationWorkKind::asr, true, true);
    auto [plainTail, plainTailOutcome] = request(second, AccelerationWorkKind::asr, true, false);
    runEventLoop();

    // Slots are freed one at a time, so each step shows a single choice among the waiting
    // requests.
    scheduler.release(blocker1);
    runEventLoop();
    EXPECT_EQ(*tailOutcome, Admission::admitted) << "the preferred tail goes first";
    EXPECT_FALSE(earlyOutcome->has_value());

    // The request named later arrived before early, but it belongs to the second session, so
    // registration order outranks arrival.
    scheduler.release(blocker2);
    runEventLoop();
    EXPECT_EQ(*earlyOutcome, Admission::admitted) << "the earlier session beats a tail without preference";
    EXPECT_FALSE(laterOutcome->has_value());

    // The two requests left share a session and neither has tail preference, so arrival alone
    // decides between them.
    scheduler.release(tail);
    runEventLoop();
    EXPECT_EQ(*laterOutcome, Admission::admitted) << "then the earlier arrival";
    EXPECT_FALSE(plainTailOutcome->has_value());
}

TEST_F(AccelerationSchedulerTest, BatchTailPreferenceCountsForEveryTail)
{
    AccelerationConfiguration preferring;
    preferring.preferTail = true;
    // The preference is set on the first session alone. It still lifts the tail of the second one,
    // whose own configuration and request do not ask for it, above an earlier request of an
    // earlier session.
    const QUuid first = session(preferring);
    const QUuid second = session();
    auto [blocker1, b1] = request(first);
    auto [blocker2, b2] = request(first);
    auto [plain, plainOutcome] = request(first);
    auto [tail, tailOutcome] = request(second, AccelerationWorkKind::asr, true, false);
    runEventLoop();
    scheduler.release(blocker1);
    runEventLoop();
    EXPECT_EQ(*tailOutcome, Admission::admitted);
    EXPECT_FALSE(plainOutcome->has_value());
}

TEST_F(AccelerationSchedulerTest, WithoutCrossRecordingOnlyTheFirstSessionRuns)
{
    AccelerationConfiguration batch;
    // A lookahead of 4 would let the second session run next to the first, so what holds it back
    // is its own crossRecording setting.
    batch.values[AccelerationTunable::lookahead] = 4;
    const QUuid first = session(batch);
    AccelerationConfiguration alone;
    alone.crossRecording = false;
    const QUuid second = session(alone);
    auto [waiting, waitingOutcome] = request(second);
    runEventLoop();
    // The first session has no request at all; being registered ahead is enough to make the second
    // one wait.
    EXPECT_FALSE(waitingOutcome->has_value());
    scheduler.unregisterSession(first);
    runEventLoop();
    EXPECT_EQ(*waitingOutcome, Admission::admitted);
}

TEST_F(AccelerationSchedulerTest, PerKindLimitsAndTheBatchLimitsOfTheFirstSession)
{
    AccelerationConfiguration batch;
    batch.values = {{AccelerationTunable::concurrency, 3}, {AccelerationTunable::asrConcurrency, 1}};
    const QUuid first = session(batch);
    AccelerationConfiguration other;
    other.values = {{AccelerationTunable::concurrency, 8}, {AccelerationTunable::silence, 0.6}};
    const QUuid second = QUuid::createUuid();
    // Registered directly, because the returned configuration matters here. The four scheduling
    // tunables come from the batch, so 8 becomes 3 and the unset ones show their defaults of 2 and
    // 1, while silence stays the session's own.
    const AccelerationConfiguration effective = scheduler.registerSession(second, other);
    EXPECT_EQ(effective.values, (std::map<AccelerationTunable, double>{{AccelerationTunable::concurrency, 3},
                                                                       {AccelerationTunable::asrConcurrency, 1},
                                                                       {AccelerationTunable::postConcurrency, 2},
                                                                       {AccelerationTunable::lookahead, 1},
                                                                       {AccelerationTunable::silence, 0.6}}));

    auto [asr1, asr1Outcome] = request(first);
    auto [asr2, asr2Outcome] = request(first);
    auto [post1, post1Outcome] = request(second, AccelerationWorkKind::postprocessing);
    auto [post2, post2Outcome] = request(second, AccelerationWorkKind::postprocessing);
    auto [post3, post3Outcome] = request(second, AccelerationWorkKind::postprocessing);
    // One speech request and two postprocessing requests make up the total of 3. The second speech
    // request arrived before them but does not block them, as it is held by the limit of its own
    // kind.
    runEventLoop();
    EXPECT_EQ(*asr1Outcome, Admission::admitted);
    EXPECT_FALSE(asr2Outcome->has_value()) << "one speech request at a time";
    EXPECT_EQ(*post1Outcome, Admission::admitted);
    EXPECT_EQ(*post2Outcome, Admission::admitted);
    EXPECT_FALSE(post3Outcome->has_value()) << "three in all";

    // Once idle, the next session's limits become the batch limits.
    scheduler.unregisterSession(first);
    // Unregistering fails the waiting requests but leaves admitted ones active, so those three
    // must also be released before the scheduler is idle.
    scheduler.unregisterSession(second);
    for (const QUuid &id : {asr1, post1, post2})
        scheduler.release(id);
    runEventLoop();
    EXPECT_EQ(*asr2Outcome, Admission::cancelled);
    // This session now opens the batch with its own total of 8, so the third of the following
    // requests is stopped by the postprocessing limit of 2 and not by the total.
    const QUuid third = session(other);
    std::vector<Outcome> outcomes;
    for (int i = 0; i < 3; ++i)
        outcomes.push_back(request(third, AccelerationWorkKind::postprocessing).second);
    runEventLoop();
    EXPECT_EQ(std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome &o) { return o->has_value(); }), 2)
        << "the default per-kind limit of the new batch";
}

TEST_F(AccelerationSchedulerTest, LongerPauseIsNotShortenedAndEndsByItself)
{
    const QUuid a = session();
    // Both pauses start at the same clock time, so the end stays at 5 s. The steps below reach 1
    // s, 4.999 s and exactly 5 s, and the request is admitted at the last one without a further
    // call to the scheduler.
    scheduler.pause(5);
    scheduler.pause(1);
    auto [id, outcome] = request(a);
    runEventLoop();
    clock.advance(1s);
    runEventLoop();
    EXPECT_FALSE(outcome->has_value());
    clock.advance(3999ms);
    runEventLoop();
    EXPECT_FALSE(outcome->has_value());
    clock.advance(1ms);
    runEventLoop();
    EXPECT_EQ(*outcome, Admission::admitted);
}

// A request of no registered session waits out the pause too, however it is extended meanwhile,
// and stops waiting when it is cancelled.
TEST_F(AccelerationSchedulerTest, WaitingOutAPauseFollowsItsExtensionsAndItsCancellation)
{
    const auto wait = [this](std::shared_ptr<CancellationFlag> cancellation) {
        auto outcome = std::make_shared<std::optional<bool>>();
        // The inner lambda takes parameters instead of captures because it is a temporary:
        // captures would be gone once the coroutine suspends, while parameters live on in its
        // frame.
        [](QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> result) -> QCoro::Task<> {
            *result = co_await std::move(task);
        }(scheduler.waitOutPause(std::move(cancellation)), outcome);
        return outcome;
    };
    const auto unpaused = wait({});
    runEventLoop();
    // The slot is empty while waiting, true when the pause is over and false when cancelled; an
    // empty slot equals neither value.
    EXPECT_EQ(*unpaused, true); // no pause: at once

    scheduler.pause(1);
    const auto waiting = wait({});
    const auto cancellation = std::make_shared<CancellationFlag>();
    const auto cancelled = wait(cancellation);
    clock.advance(500ms);
    runEventLoop();
    scheduler.pause(2); // now until 2.5 s
    // The clock is now at 0.5 + 0.6 = 1.1 s, past the first end at 1 s but before the extended one
    // at 2.5 s.
    clock.advance(600ms);
    runEventLoop();
    EXPECT_FALSE(waiting->has_value()) << "the first pause is over, the extension is not";
    cancellation->cancel();
    runEventLoop();
    EXPECT_EQ(*cancelled, false);
    // 1.1 + 1.4 = 2.5 s, exactly the extended end.
    clock.advance(1400ms);
    runEventLoop();
    EXPECT_EQ(*waiting, true);
}

TEST_F(AccelerationSchedulerTest, AHugeRetryAfterPausesForTwoMinutesAtMost)
{
    const QUuid a = session();
    const QDateTime now = clock.wallNow();
    // One header gives a plain number of seconds and the other a far-off date. The parser does not
    // limit either, so the two-minute cap has to come from pause().
    for (const QByteArray &header : {QByteArray("99999999999999999999"), QByteArray("Fri, 31 Dec 9999 23:59:59 GMT")}) {
        const auto limit = AccelerationRateLimit::fromResponse(429, header, now);
        ASSERT_TRUE(limit && limit->retryAfterSeconds);
        EXPECT_GT(*limit->retryAfterSeconds, 1e9) << "the parsed value is passed on unchanged";
        scheduler.pause(*limit->retryAfterSeconds);
    }
    // The clock has not moved since the first pause, so the end must still lie at 120 s: infinity
    // must not push it out, and neither a NaN nor a negative length may shorten it.
    scheduler.pause(std::numeric_limits<double>::infinity());
    scheduler.pause(std::numeric_limits<double>::quiet_NaN());
    scheduler.pause(-5);
    auto [id, outcome] = request(a);
    clock.advance(119s);
    runEventLoop();
    EXPECT_FALSE(outcome->has_value());
    clock.advance(1s);
    runEventLoop();
    EXPECT_EQ(*outcome, Admission::admitted);
}

TEST_F(AccelerationSchedulerTest, CancellingAWaiterFreesNothingAndAnAdmittedOneKeepsItsSlot)
{
    const QUuid a = session();
    const auto flag = std::make_shared<CancellationFlag>();
    auto [busy1, busy1Outcome] = request(a);
    auto [busy2, busy2Outcome] = request(a, AccelerationWorkKind::asr, false, false, flag);
    auto [waiting, waitingOutcome] = request(a, AccelerationWorkKind::asr, false, false, flag);
    // The loop runs before the cancel so that the second request has its admission; the third,
    // which shares the flag, is still queued.
    runEventLoop();
    flag->cancel();
    runEventLoop();
    EXPECT_EQ(*busy2Outcome, Admission::admitted) << "admitted before the cancel";
    EXPECT_EQ(*waitingOutcome, Admission::cancelled);
    // The cancelled but admitted request still counts as active: cancelling does not replace
    // release().
    EXPECT_EQ(scheduler.activeCount(), 2u);
    EXPECT_EQ(scheduler.waitingCount(), 0u);

    auto [late, lateOutcome] = request(a, AccelerationWorkKind::asr, false, false, flag);
    // Here the slot is filled without running the event loop, unlike the other outcomes in these
    // tests.
    EXPECT_EQ(*lateOutcome, Admission::cancelled) << "already cancelled: fails without queueing";
    EXPECT_EQ(scheduler.waitingCount(), 0u);
}

TEST_F(AccelerationSchedulerTest, UnregisterAndUnknownSessionsFailWaiters)
{
    // A request for a session that was never registered is not queued for good: it fails as
    // cancelled, and that result too arrives through the event loop.
    auto [stranger, strangerOutcome] = request(QUuid::createUuid());
    EXPECT_FALSE(strangerOutcome->has_value());
    runEventLoop();
    EXPECT_EQ(*strangerOutcome, Admission::cancelled);

    const QUuid a = session(), b = session();
    auto [a1, a1Outcome] = request(a);
    auto [a2, a2Outcome] = request(a);
    auto [a3, a3Outcome] = request(a);
    auto [b1, b1Outcome] = request(b);
    runEventLoop();
    scheduler.unregisterSession(a);
    EXPECT_FALSE(a3Outcome->has_value());
    runEventLoop();
    EXPECT_EQ(*a3Outcome, Admission::cancelled);
    EXPECT_FALSE(b1Outcome->has_value()) << "A's two active requests still hold both slots";
    scheduler.release(a1);
    // If the second call freed another slot, the count at the end would be 1; it is 2, made up of
    // a2 and b1.
    scheduler.release(a1); // twice: harmless
    runEventLoop();
    EXPECT_EQ(*b1Outcome, Admission::admitted);
    EXPECT_EQ(scheduler.activeCount(), 2u);
}

TEST(AccelerationRateLimit, ReadsRetryAfterOnlyFromA429)
{
    // A fixed time makes the date headers exact: 09:00:30 is 30 s ahead, while 08:00:00 is an hour
    // back and gives 0 instead of a negative wait.
    const QDateTime now(QDate(2026, 1, 31), QTime(9, 0), Qt::UTC);
    struct Case {
        int status;
        QByteArray header;
        std::optional<std::optional<double>> expected; // none: no rate limit at all
    };
    // An empty inner value means a 429 without a usable delay, which differs from a delay of 0. A
    // leading space, "nan" and free text fall in that group, while a 503 gives no rate limit even
    // with a valid number.
    const Case cases[] = {
        {429, "120", std::optional<double>(120)},
        {429, "-3", std::optional<double>(0)},
        {429, "2.5", std::optional<double>(2.5)},
        {429, "Sat, 31 Jan 2026 09:00:30 GMT", std::optional<double>(30)},
        {429, "Sat, 31 Jan 2026 08:00:00 GMT", std::optional<double>(0)},
        {429, "", std::optional<double>()},
        {429, " 5", std::optional<double>()},
        {429, "nan", std::optional<double>()},
        {429, "soon", std::optional<double>()},
        {503, "5", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto limit = AccelerationRateLimit::fromResponse(c.status, c.header, now);
        // This must be an assertion that ends the test, since the expected value is dereferenced
        // below and may be empty.
        ASSERT_EQ(limit.has_value(), c.expected.has_value()) << c.header.constData();
        if (limit) {
            EXPECT_EQ(limit->retryAfterSeconds, *c.expected) << c.header.constData();
        }
    }
}

} // namespace
