#include "app/FloatingWidgetPanel.h"
#include "app/FloatingWidgetPlacement.h"
#include "app/WarmUpHintPanel.h"
#include "platform/ScreenLayout.h"
#include "support/ManualClock.h"
#include "support/DesktopTextApplication.h"
#include "support/TestEnvironment.h"

#include <QMouseEvent>
#include <QProcess>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

TEST(FloatingPanelsDesktop, ClickingTheWidgetLeavesTheKeyboardWithTheApplicationBeingTypedIn)
{
    ASSERT_TRUE(talvenor::testing::insideHeadlessDesktop());
    testing::DesktopTextApplication application;
    const QString window = application.activate();
    ASSERT_FALSE(window.isEmpty()) << "the text application never became active";

    FloatingWidgetPanel panel;
    int clicks = 0;
    panel.onClicked = [&] { ++clicks; };
    const std::optional<QPointF> origin =
        floatingWidgetPlacement::defaultOrigin(QSizeF(FloatingWidgetPanel::kSize, FloatingWidgetPanel::kSize),
                                               ScreenLayout::current());
    ASSERT_TRUE(origin);
    panel.setFrameOrigin(*origin);
    panel.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QTest::qWait(200);
    EXPECT_EQ(testing::activeWindow(), window) << "showing the widget took the focus";

    ASSERT_TRUE(testing::clickOnScreen(panel.geometry().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 5000)) << "the widget never heard the click";
    QTest::qWait(200);
    EXPECT_EQ(testing::activeWindow(), window) << "clicking the widget took the focus";

    // The focused field still receives the keyboard.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("zq")}), 0);
    EXPECT_TRUE(application.waitForOutput("line.text=zq"));

    // Pinned to every desktop (openbox knows no sticky state; the desktop number says it).
    const QString id = QString::number(panel.winId());
    EXPECT_TRUE(testing::runCommand(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_DESKTOP")})
                    .contains(QStringLiteral("4294967295")));
}

// A plain window that counts the presses it receives.
class PressCounter : public QWidget {
public:
    int presses = 0;
    QPoint lastPress;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        lastPress = event->position().toPoint();
    }
};

TEST(FloatingPanelsDesktop, ClicksOnTheWarmUpHintReachTheWindowBeneath)
{
    ASSERT_TRUE(talvenor::testing::insideHeadlessDesktop());
    testing::DesktopTextApplication application;
    const QString window = application.activate();
    ASSERT_FALSE(window.isEmpty()) << "the text application never became active";

    PressCounter beneath;
    beneath.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
    beneath.setAttribute(Qt::WA_ShowWithoutActivating);
    beneath.setGeometry(300, 300, 400, 200);
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));
    QTest::qWait(200);
    ASSERT_TRUE(testing::clickOnScreen(QPoint(500, 360)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return beneath.presses == 1; }, 5000)) << "the window is not where it should be";

    // A status item just above the window: the bubble (208 x 56) lands inside it.
    talvenor::testing::ManualClock clock;
    WarmUpHintPanel hint(&clock);
    const ScreenLayout layout = ScreenLayout::current();
    hint.show(QStringLiteral("Voice input is ready"), layout.space.fromQt(QRectF(488, 300, 24, 24)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hint));
    EXPECT_EQ(hint.geometry(), QRect(396, 330, 208, 56));
    QTest::qWait(300);
    EXPECT_EQ(testing::activeWindow(), window) << "showing the hint took the focus";

    ASSERT_TRUE(testing::clickOnScreen(QPoint(500, 360)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return beneath.presses == 2; }, 5000)) << "the click stopped at the hint";
    EXPECT_EQ(beneath.lastPress, QPoint(200, 60));
}

} // namespace
} // namespace talvenor
