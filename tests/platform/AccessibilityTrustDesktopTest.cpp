// The desktop's accessibility switch as the program reads it: on and off as the user sets it,
// and unchanged while the bus that holds it is too busy to answer.
#include "platform/AccessibilityTrust.h"
#include "support/AccessibilitySwitch.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace talvenor;

namespace {

TEST(AccessibilityTrustDesktop, FollowsTheSwitchAndKeepsItsAnswerWhileTheBusDoesNotAnswer)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    const std::unique_ptr<AccessibilityTrust> trust = AccessibilityTrust::createAtspi();
    ASSERT_TRUE(trust->isTrusted());

    // The process that serves the switch stops answering, as a hung one does.
    const QDBusReply<uint> owner = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.a11y.Bus"));
    ASSERT_TRUE(owner.isValid());
    ASSERT_EQ(::kill(pid_t(owner.value()), SIGSTOP), 0);
    QElapsedTimer timer;
    timer.start();
    const bool whileStopped = trust->isTrusted();
    const qint64 waitedMs = timer.elapsed();
    ::kill(pid_t(owner.value()), SIGCONT);
    EXPECT_TRUE(whileStopped);
    // The bound only says the read did not wait out the first read's long time-out.
    EXPECT_LT(waitedMs, 1000);

    ASSERT_TRUE(talvenor::testing::setAccessibilitySwitch(false));
    EXPECT_FALSE(trust->isTrusted());
    ASSERT_TRUE(talvenor::testing::setAccessibilitySwitch(true));
    EXPECT_TRUE(trust->isTrusted());
}

} // namespace
