// The real program on a desktop with a tray: after the launch warm-up of the virtual microphone
// the "voice input ready" bubble drops from the tray icon, and a widget switched on earlier
// comes back at its default place, showing the program's icon.
#include "platform/PreferenceStore.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/LaunchedProgram.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kStartTimeoutMs = 20000;
const QSize kBubbleSize(208, 56);

class FloatingPanelsLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!talvenor::testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        ASSERT_TRUE(m_store.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true));
        ASSERT_TRUE(m_store.setValue(QStringLiteral("Talvenor.startHidden"), true));
    }

    talvenor::PreferenceStore m_store{talvenor::testing::LaunchedProgram::sharedPreferencesPath()};
    talvenor::testing::LaunchedProgram m_program;
};

TEST_F(FloatingPanelsLaunch, ReadyBubbleDropsFromTheTrayIconAndTheWidgetReturns)
{
    ASSERT_TRUE(m_store.setValue(QStringLiteral("Talvenor.widgetVisible"), true));
    ASSERT_TRUE(m_program.start());

    std::optional<QRect> bubble;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (bubble = m_program.visibleWindow(kBubbleSize)).has_value(); }, kStartTimeoutMs))
        << "no ready bubble";
    const std::optional<QRect> tray = talvenor::testing::trayPanelFrame();
    ASSERT_TRUE(tray);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred under the icon unless that would leave the screen: then 8 pixels from its edge.
    // The icon fills the tray's panel but for a pixel of border on each side.
    const int centred = tray->center().x() - 104;
    EXPECT_NEAR(bubble->x(), std::max(screen.left() + 8, std::min(centred, screen.right() + 1 - 208 - 8)), 1);
    EXPECT_NEAR(bubble->y(), tray->bottom() + 1 + 6, 1) << "6 pixels under the icon";
    // It goes away by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_program.visibleWindow(kBubbleSize); }, 5000));

    const std::optional<QString> widgetWindow = m_program.visibleWindowId({40, 40});
    ASSERT_TRUE(widgetWindow) << "the widget switched on earlier is not shown";
    const std::optional<QRect> widget = talvenor::testing::xWindowGeometry(*widgetWindow);
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->right() + 1, screen.right() + 1 - 60);
    EXPECT_EQ(widget->bottom() + 1, screen.bottom() + 1 - 60);
    // The program's windows carry its icon, and the widget draws it: blue where the stand-in
    // would be grey.
    EXPECT_TRUE(talvenor::testing::runCommand(QStringLiteral("xprop"), {QStringLiteral("-id"), *widgetWindow, QStringLiteral("_NET_WM_ICON")})
                    .contains(QStringLiteral("Icon (")));
    const QColor face = QGuiApplication::primaryScreen()->grabWindow(0, widget->x(), widget->y(), 40, 40).toImage().pixelColor(20, 34);
    EXPECT_GT(face.blue(), face.red() + 60) << face.name().toStdString();
}

TEST_F(FloatingPanelsLaunch, NoBubbleWhenSwitchedOffAndNoWidgetByDefault)
{
    ASSERT_TRUE(m_store.setValue(QStringLiteral("Talvenor.showWarmupSuccessHint"), false));
    ASSERT_TRUE(m_program.start());
    // The program is up once its tray icon is; the warm-up is done a moment later.
    ASSERT_TRUE(QTest::qWaitFor([] { return talvenor::testing::trayPanelFrame().has_value(); }, kStartTimeoutMs));
    QTest::qWait(3000);
    EXPECT_FALSE(m_program.visibleWindow(kBubbleSize));
    EXPECT_FALSE(m_program.visibleWindow({40, 40}));
    const talvenor::PreferenceStore written(m_store.filePath());
    EXPECT_FALSE(written.value(QStringLiteral("Talvenor.widgetVisible"), true).toBool())
        << "a fresh installation stores the widget as off";
}

} // namespace
