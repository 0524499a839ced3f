// The real program's hotkey and the desktop's accessibility switch: with the switch turned off
// while the program runs, the hotkey stops listening and the permissions are read again.
#include "hotkey/HotkeyConfig.h"
#include "platform/PreferenceStore.h"
#include "support/LaunchedProgram.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

constexpr int kSwitchWaitMs = 20000;

bool setAccessibilitySwitch(bool isOn)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(isOn));
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

TEST(HotkeyAccessibilitySwitch, TurningTheSwitchOffStopsTheHotkey)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    {
        PreferenceStore shared(testing::LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.startHidden"), true));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.showWarmupSuccessHint"), false));
        HotkeyConfig::save(HotkeyConfig::defaultConfig(), shared);
    }
    testing::LaunchedProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh .*listenEligible=true)")), kSwitchWaitMs))
        << program.output().toStdString();
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[HotkeyService\] start\(\) called, AXIsProcessTrusted=true)")), kSwitchWaitMs))
        << program.output().toStdString();

    ASSERT_TRUE(setAccessibilitySwitch(false));
    // The listener's once-a-second check notices, stops, and has the permissions read again.
    EXPECT_TRUE(program.waitForLine(
        QRegularExpression(QStringLiteral(R"(\[Permissions\] source=listener-invalidated .*ax=false listenEligible=false)")),
        kSwitchWaitMs))
        << program.output().toStdString();
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt")}), 0);
    QTest::qWait(1000);
    EXPECT_FALSE(program.output().contains(QStringLiteral("[App] Hotkey event"))) << program.output().toStdString();
    EXPECT_TRUE(setAccessibilitySwitch(true));
}

} // namespace
} // namespace talvenor
