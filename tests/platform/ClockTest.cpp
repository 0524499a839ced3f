/*
 * Pins down a clock whose time moves only when a test advances it. No event loop runs here, so a
 * timer's signal has to reach its slot inside the call to advance. Wall time can be set apart from
 * monotonic time, and both then go forward together.
 */
#include "support/ManualClock.h"

#include <QObject>

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using talvenor::ClockTimer;
using talvenor::testing::ManualClock;

TEST(ManualClock, FiresDueTimersInDeadlineOrderAtTheirDeadlines)
{
    ManualClock clock;
    const auto start = clock.monotonicNow();
    std::vector<std::pair<char, std::chrono::milliseconds>> fired;
    // The slot reads the clock while it runs, so the list shows that time stands at the timer's
    // own deadline then, not at the end of the whole advance.
    auto record = [&](char name) {
        return [&, name] { fired.emplace_back(name, std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - start)); };
    };

    auto late = clock.createTimer();
    auto early = clock.createTimer();
    auto repeating = clock.createTimer();
    QObject::connect(late.get(), &ClockTimer::timedOut, record('L'));
    QObject::connect(early.get(), &ClockTimer::timedOut, record('E'));
    QObject::connect(repeating.get(), &ClockTimer::timedOut, record('R'));
    late->start(300ms);
    early->start(100ms);
    repeating->start(120ms, ClockTimer::Mode::Repeating);

    // The first step covers E at 100 and R at 120 and 240, and stops 1 ms short of L. The second
    // lands exactly on 300, which already counts as due; R would be next at 360.
    clock.advance(299ms);
    clock.advance(1ms);
    const std::vector<std::pair<char, std::chrono::milliseconds>> expected{
        {'E', 100ms}, {'R', 120ms}, {'R', 240ms}, {'L', 300ms}};
    EXPECT_EQ(fired, expected);
    EXPECT_FALSE(early->isActive());
    EXPECT_TRUE(repeating->isActive());
    EXPECT_EQ(clock.monotonicNow() - start, 300ms);
}

TEST(ManualClock, StoppedRestartedAndDestroyedTimers)
{
    ManualClock clock;
    int fired = 0;
    auto timer = clock.createTimer();
    QObject::connect(timer.get(), &ClockTimer::timedOut, [&] { ++fired; });
    timer->start(100ms);
    clock.advance(50ms);
    timer->start(100ms); // restart counts from now
    // The restart at 50 ms moved the deadline from 100 to 150. This brings the clock to 149, past
    // the old deadline and just short of the new one.
    clock.advance(99ms);
    EXPECT_EQ(fired, 0);
    timer->stop();
    clock.advance(1s);
    EXPECT_EQ(fired, 0);

    timer->start(10ms);
    timer.reset();
    clock.advance(1s); // a destroyed timer is simply gone
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(ManualClock, WallStepDoesNotMoveMonotonicTime)
{
    ManualClock clock;
    const auto before = clock.monotonicNow();
    const QDateTime wallBefore = clock.wallNow();
    clock.setWallTime(wallBefore.addDays(-3));
    EXPECT_EQ(clock.monotonicNow(), before);
    clock.advance(2s);
    EXPECT_EQ(clock.wallNow(), wallBefore.addDays(-3).addSecs(2));
}

TEST(Clock, SingleShotIsDroppedWithItsContext)
{
    ManualClock clock;
    int fired = 0;
    {
        QObject context;
        clock.singleShot(10ms, &context, [&] { ++fired; });
    }
    QObject kept;
    // The callbacks add different amounts, so a total of 10 means only this one ran, and once; 11
    // would mean the dropped one fired too.
    clock.singleShot(10ms, &kept, [&] { fired += 10; });
    clock.advance(20ms);
    EXPECT_EQ(fired, 10);
}
