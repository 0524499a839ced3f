// The real program in a real tray: holding Shift while opening the status menu reveals its
// hidden entry, and Shift, unlike Alt (the default hotkey), starts no recording.
#include "hotkey/HotkeyConfig.h"
#include "platform/PreferenceStore.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/LaunchedProgram.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

constexpr int kTimeoutMs = 20000;

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The status menu: the program's shown window that hangs just under the tray icon at the top of
// the screen (the icon itself and any main window are others).
std::optional<QRect> shownMenu(const testing::LaunchedProgram &program, QPoint icon)
{
    const QString windows = testing::runCommand(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                            QStringLiteral("--pid"), QString::number(program.processId())});
    for (const QString &window : windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const std::optional<QRect> geometry = testing::xWindowGeometry(window);
        if (geometry && geometry->height() > 40 && geometry->top() > icon.y() && geometry->top() < icon.y() + 40)
            return geometry;
    }
    return std::nullopt;
}

// Right-clicks the tray icon, with `heldKey` held when given, and closes the menu again; returns
// the menu's frame, none when it did not open or close.
std::optional<QRect> openMenu(const testing::LaunchedProgram &program, QPoint icon, const QString &heldKey = {})
{
    if (!heldKey.isEmpty() && !xdotool({QStringLiteral("keydown"), heldKey}))
        return std::nullopt;
    xdotool({QStringLiteral("mousemove"), QString::number(icon.x()), QString::number(icon.y()), QStringLiteral("click"),
             QStringLiteral("3")});
    std::optional<QRect> menu;
    const bool opened = QTest::qWaitFor([&] { return (menu = shownMenu(program, icon)).has_value(); }, 5000);
    if (!heldKey.isEmpty())
        xdotool({QStringLiteral("keyup"), heldKey});
    // A click elsewhere closes it, once the menu has taken the pointer.
    QTest::qWait(500);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("500"), QStringLiteral("click"), QStringLiteral("1")});
    const bool closed = QTest::qWaitFor([&] { return !shownMenu(program, icon); }, 5000);
    return opened && closed ? menu : std::nullopt;
}

TEST(StatusMenuReveal, ShiftRevealsTheHiddenEntryWithoutStartingARecording)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    {
        PreferenceStore shared(testing::LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.startHidden"), true));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.showWarmupSuccessHint"), false));
        // Left Alt alone: holding it starts a recording.
        HotkeyConfig::save(HotkeyConfig::defaultConfig(), shared);
    }
    testing::LaunchedProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh .*listenEligible=true)")), kTimeoutMs))
        << program.output().toStdString();
    std::optional<QPoint> icon;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = testing::trayIconCentre(program.processId())).has_value(); }, kTimeoutMs));

    const std::optional<QRect> plain = openMenu(program, *icon);
    ASSERT_TRUE(plain) << "no menu";
    const std::optional<QRect> revealed = openMenu(program, *icon, QStringLiteral("shift"));
    ASSERT_TRUE(revealed) << "no menu with Shift held";
    // One more entry: a menu row is some 20 to 30 pixels high.
    EXPECT_GT(revealed->height() - plain->height(), 15);
    EXPECT_LT(revealed->height() - plain->height(), 40);
    QTest::qWait(300);
    EXPECT_FALSE(program.output().contains(QStringLiteral("[App] Hotkey event"))) << program.output().toStdString();

    // The listener was live all along: Alt, the hotkey, is heard.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt")}));
    EXPECT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral(R"(\[App\] Hotkey event=down)")), 5000));
}

} // namespace
} // namespace talvenor
