// The real program's hotkey and the desktop's accessibility switch: with the switch turned off
// while the program runs, the hotkey stops listening and the permissions are read again.
#include "support/AccessibilitySwitch.h"
#include "support/LaunchedProgram.h"
#include "support/SettledUser.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

constexpr int kSwitchWaitMs = 20000;

TEST(HotkeyAccessibilitySwitch, TurningTheSwitchOffStopsTheHotkey)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    // A user past onboarding, with the default hotkey (Left Alt).
    ASSERT_TRUE(testing::settleUserInEnglish());
    testing::LaunchedProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh .*listenEligible=true)")), kSwitchWaitMs))
        << program.output().toStdString();
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[HotkeyService\] start\(\) called, AXIsProcessTrusted=true, config=Left Alt)")), kSwitchWaitMs))
        << program.output().toStdString();

    // The start's own reads of the permissions are over once the engine is prepared: a switch
    // turned off before then is read by them, not by the listener's check.
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[AudioRecorder\] Engine prepared without capture)")),
                                    kSwitchWaitMs))
        << program.output().toStdString();
    ASSERT_TRUE(testing::setAccessibilitySwitch(false));
    // The listener's once-a-second check notices, stops, and has the permissions read again.
    EXPECT_TRUE(program.waitForLine(
        QRegularExpression(QStringLiteral(R"(\[Permissions\] source=listener-invalidated .*ax=false listenEligible=false)")),
        kSwitchWaitMs))
        << program.output().toStdString();
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt")}), 0);
    QTest::qWait(1000);
    EXPECT_FALSE(program.output().contains(QStringLiteral("[App] Hotkey event"))) << program.output().toStdString();
    EXPECT_TRUE(testing::setAccessibilitySwitch(true));
}

} // namespace
} // namespace talvenor
