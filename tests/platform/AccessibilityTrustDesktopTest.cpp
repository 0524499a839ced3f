// The desktop's accessibility switch as the program reads it: on and off as the user sets it,
// and unchanged while the bus that holds it is too busy to answer.
#include "platform/AccessibilityTrust.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <csignal>

using namespace talvenor;

namespace {

bool setSwitch(bool isOn)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(isOn));
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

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
    const bool whileStopped = trust->isTrusted();
    ::kill(pid_t(owner.value()), SIGCONT);
    EXPECT_TRUE(whileStopped);

    ASSERT_TRUE(setSwitch(false));
    EXPECT_FALSE(trust->isTrusted());
    ASSERT_TRUE(setSwitch(true));
    EXPECT_TRUE(trust->isTrusted());
}

} // namespace
