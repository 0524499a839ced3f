// The microphone permission is the sound server's answer to a record stream.
#include "platform/MicrophoneAccess.h"
#include "support/TestEnvironment.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

TEST(MicrophoneAccessDesktop, TheRunningSoundServerGrantsAccess)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    const auto access = talvenor::MicrophoneAccess::createPulse();
    EXPECT_EQ(access->status(), talvenor::MicrophoneAccess::Status::Authorized);
    // Asked again, on the same connection.
    EXPECT_EQ(access->status(), talvenor::MicrophoneAccess::Status::Authorized);

    std::optional<bool> granted;
    access->requestAccess([&granted](bool answer) { granted = answer; });
    EXPECT_FALSE(granted.has_value()) << "the answer comes later, as a prompt's would";
    ASSERT_TRUE(QTest::qWaitFor([&granted] { return granted.has_value(); }, 5000));
    EXPECT_TRUE(*granted);
}

TEST(MicrophoneAccessDesktop, NoReachableSoundServerDeniesAccess)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    // Each case runs in a process of its own, so the connection is made here, to nowhere.
    qputenv("PULSE_SERVER", "unix:/nonexistent/talvenor-test-socket");
    const auto access = talvenor::MicrophoneAccess::createPulse();
    EXPECT_EQ(access->status(), talvenor::MicrophoneAccess::Status::Denied);
}

} // namespace
