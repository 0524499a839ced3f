// The real program with its tray at the bottom edge of the screen (WD_TRAY_EDGE=bottom): the
// "voice input ready" bubble rises above the icon with its arrow pointing down at it, and the
// status menu opens above the icon.
#include "platform/PreferenceStore.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/LaunchedProgram.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

const QColor kBackdrop(0x33, 0x66, 0xcc);

TEST(BottomTray, ReadyBubbleRisesAboveTheIconArrowDownAndTheMenuOpensAboveIt)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    ASSERT_EQ(qEnvironmentVariable("WD_TRAY_EDGE"), QStringLiteral("bottom"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), kBackdrop.name()}), 0);
    {
        talvenor::PreferenceStore store(talvenor::testing::LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(store.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true));
        ASSERT_TRUE(store.setValue(QStringLiteral("Talvenor.startHidden"), true));
    }
    talvenor::testing::LaunchedProgram program;
    ASSERT_TRUE(program.start());

    std::optional<QRect> bubble;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (bubble = program.visibleWindow({208, 56})).has_value(); }, 20000))
        << "no ready bubble";
    // Painted by now (the window is shown at once without a compositing manager).
    QTest::qWait(150);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const std::optional<QRect> tray = talvenor::testing::trayPanelFrame();
    ASSERT_TRUE(tray);
    const QRect icon = tray->adjusted(1, 1, -1, -1);
    ASSERT_GT(icon.top(), screen.height() / 2) << "the tray is not at the bottom";

    EXPECT_NEAR(bubble->bottom() + 1, icon.top() - 6, 1) << "6 pixels above the icon";
    EXPECT_FALSE(bubble->intersects(*tray));
    // Centred over the icon unless that leaves the screen: then 8 pixels from its right edge.
    EXPECT_NEAR(bubble->x(), std::min(icon.center().x() - 104, screen.width() - 208 - 8), 1);

    // The arrow's tip points down at the icon: drawn on the bubble's bottom edge, as near the
    // icon's middle as the corner allows; the bottom corners beside it show the backdrop.
    const int tipX = std::clamp(icon.center().x() - bubble->x(), 16, 192);
    const QColor tip = screen.pixelColor(bubble->x() + tipX, bubble->bottom() - 3);
    EXPECT_LT(tip.blue(), 80) << "the dark arrow above the icon";
    EXPECT_EQ(screen.pixelColor(bubble->x() + 1, bubble->bottom() - 1), kBackdrop) << "bottom-left corner";
    EXPECT_EQ(screen.pixelColor(bubble->x() + 100, bubble->bottom() - 1), kBackdrop) << "beside the arrow";
    EXPECT_LT(screen.pixelColor(bubble->x() + 100, bubble->top() + 2).blue(), 80) << "the body reaches the top";

    // A right click opens the menu just above the icon.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.visibleWindow({208, 56}); }, 5000));
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(icon.center().x()),
                                                            QString::number(icon.center().y()), QStringLiteral("click"),
                                                            QStringLiteral("3")}),
              0);
    std::optional<QRect> menu;
    const auto findMenu = [&] {
        const QString windows = talvenor::testing::runCommand(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(program.processId())});
        for (const QString &window : windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const std::optional<QRect> frame = talvenor::testing::xWindowGeometry(window);
            if (frame && frame->height() > 40 && frame->bottom() < icon.top() && frame->bottom() > icon.top() - 40)
                menu = frame;
        }
        return menu.has_value();
    };
    ASSERT_TRUE(QTest::qWaitFor(findMenu, 5000)) << "no menu above the icon";
    EXPECT_NEAR(menu->bottom() + 1, icon.top() - 2, 2) << "2 pixels above the icon";
}

} // namespace
