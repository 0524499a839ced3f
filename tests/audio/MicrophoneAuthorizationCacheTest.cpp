/*
 * Checks when a cached microphone permission is reused and when it is probed again, using a manual
 * clock and a counting probe.
 */
#include "audio/MicrophoneAuthorizationCache.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

class MicrophoneAuthorization : public ::testing::Test {
protected:
    talvenor::testing::ManualClock clock;
    bool probeAnswer = true;
    int probes = 0;
    // The probe reads probeAnswer when called, so a test can change the answer midway. The cache
    // uses clock and both fields, so it is declared last.
    MicrophoneAuthorizationCache cache{[this] {
                                           ++probes;
                                           return probeAnswer;
                                       },
                                       clock, 2000ms};
};

TEST_F(MicrophoneAuthorization, AGrantIsReusedWhileFreshAndProbedAgainOnceStaleOrForgotten)
{
    EXPECT_TRUE(cache.isAuthorized());
    clock.advance(1999ms);
    EXPECT_TRUE(cache.isAuthorized());
    EXPECT_TRUE(cache.isAuthorized());
    EXPECT_EQ(probes, 1);

    // Age is now exactly 2000 ms, which already counts as stale.
    clock.advance(1ms);
    probeAnswer = false;
    EXPECT_FALSE(cache.isAuthorized());
    EXPECT_EQ(probes, 2);

    probeAnswer = true;
    EXPECT_TRUE(cache.isAuthorized());
    cache.forget();
    probeAnswer = false;
    EXPECT_FALSE(cache.isAuthorized());
    // First call, expiry, retry after the refusal, and forget() make four.
    EXPECT_EQ(probes, 4);
}

TEST_F(MicrophoneAuthorization, ARefusalIsNeverReused)
{
    probeAnswer = false;
    EXPECT_FALSE(cache.isAuthorized());
    EXPECT_FALSE(cache.isAuthorized());
    probeAnswer = true;
    EXPECT_TRUE(cache.isAuthorized());
    EXPECT_EQ(probes, 3);
}

} // namespace
