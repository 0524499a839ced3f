/*
 * Pins down how a seed and the time since a release choose one of eight wait messages. Nothing is
 * shown for the first 5 s; after that a message lasts 3 s, so a cycle takes 24 s and each cycle
 * has its own order. The tests check the orders themselves, then the sequence as a clock would
 * walk through it, and last the times at which a caller has to look again.
 */
#include "session/WaitMessageRotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace talvenor {
namespace {

using Order = WaitMessageRotation::Order;

TEST(WaitMessageRotation, KnownSeedsGiveTheirOrders)
{
    // Cycle 0 has no predecessor, so its order is the plain permutation.
    EXPECT_EQ(WaitMessageRotation::permutation(0, 0), (Order{2, 5, 0, 3, 4, 6, 1, 7}));
    EXPECT_EQ(WaitMessageRotation::cycleOrder(0, 0), (Order{2, 5, 0, 3, 4, 6, 1, 7}));
    EXPECT_EQ(WaitMessageRotation::permutation(1, 0), (Order{1, 0, 3, 5, 6, 7, 2, 4}));
    EXPECT_EQ(WaitMessageRotation::cycleOrder(1, 0), (Order{1, 0, 3, 5, 6, 7, 2, 4})) << "no swap needed";

    // Seed 16: cycle 1 would open with the message cycle 0 closed with.
    EXPECT_EQ(WaitMessageRotation::cycleOrder(0, 16).back(), 7);
    // Cycle 0 ends with 7 and this permutation starts with it, so the first two places are
    // exchanged, 7, 6 becoming 6, 7, and the rest stays.
    EXPECT_EQ(WaitMessageRotation::permutation(1, 16), (Order{7, 6, 2, 0, 1, 4, 5, 3}));
    EXPECT_EQ(WaitMessageRotation::cycleOrder(1, 16), (Order{6, 7, 2, 0, 1, 4, 5, 3}));
}

// Over many seeds (the largest ones test the 64-bit wrap-around) and cycles: each cycle shows
// every message once, and no message follows itself.
TEST(WaitMessageRotation, EveryCycleIsAPermutationAndNoMessageRepeats)
{
    const quint64 seeds[] = {0, 1, 16, 0x9E3779B97F4A7C15ULL, ~quint64(0), ~quint64(0) - 7, 123456789};
    for (const quint64 seed : seeds) {
        SCOPED_TRACE(seed);
        std::optional<QString> previous;
        for (int step = 0; step < 8 * 40; ++step) {
            // Half a second into each slot keeps clear of rounding at the boundaries. Step 8 is
            // 29.5 s after the release, the first message of cycle 1.
            const double now = 1000.0 + 5.0 + 3.0 * step + 0.5;
            const std::optional<QString> key = WaitMessageRotation::messageKey(1000.0, now, seed);
            ASSERT_TRUE(key.has_value());
            EXPECT_NE(key, previous) << "step " << step;
            previous = key;
        }
        for (int cycle = 0; cycle < 40; ++cycle) {
            Order order = WaitMessageRotation::cycleOrder(cycle, seed);
            std::sort(order.begin(), order.end());
            EXPECT_EQ(order, (Order{0, 1, 2, 3, 4, 5, 6, 7})) << "cycle " << cycle;
        }
    }
}

TEST(WaitMessageRotation, MessageAndNextChangeAtTheBoundaries)
{
    struct Case {
        double elapsed;
        const char *key; // null: no message
        double nextChange;
        double delay;
    };
    // At 29.0 s, (29 - 5) / 3 = 8 slots have passed, so cycle 1 opens with its message 1. Delays
    // have a floor of 0.02 s: at 4.99 s just 0.01 s remains.
    const Case cases[] = {
        {0.0, nullptr, 5.0, 5.0},
        {4.99, nullptr, 5.0, 0.02},
        {5.0, "overlay.wait.rotation.2", 8.0, 3.0},
        {7.999, "overlay.wait.rotation.2", 8.0, 0.02}, // a timer fired a moment early re-arms
        {8.0, "overlay.wait.rotation.5", 11.0, 3.0},
        {29.0, "overlay.wait.rotation.1", 32.0, 3.0},
        {-3.0, nullptr, 5.0, 8.0}, // a clock read before the capture was queued
    };
    const double release = 2000.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.elapsed);
        const double now = release + c.elapsed;
        const std::optional<QString> key = WaitMessageRotation::messageKey(release, now, 0);
        if (c.key)
            EXPECT_EQ(key, QString::fromLatin1(c.key));
        else
            EXPECT_FALSE(key.has_value());
        // nextChange is a point in time, so the release is subtracted; the delay is already
        // relative to `now`.
        EXPECT_NEAR(WaitMessageRotation::nextChange(release, now) - release, c.nextChange, 1e-9);
        EXPECT_NEAR(WaitMessageRotation::delayUntilNextChange(release, now), c.delay, 1e-9);
    }
}

} // namespace
} // namespace talvenor
