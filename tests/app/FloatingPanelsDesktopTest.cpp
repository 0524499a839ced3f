/*
 * Checks on a live X desktop what the floating widget, the warm-up hint and the history popover do
 * to the windows around them. Real clicks, typed keys and `xprop` output show that the widget and
 * the hint leave the active window alone, and that clicks on the hint pass through. The appearance
 * tests paint the root window a known colour, show the panels, grab the screen and compare pixels,
 * first without a compositing manager and then with `xcompmgr` running. The shared
 * `CompositingManager` state links these tests, so each appearance test begins by asserting that
 * no manager runs.
 */
#include "app/ApplicationIcon.h"
#include "app/FloatingWidgetPanel.h"
#include "app/FloatingWidgetPlacement.h"
#include "app/WarmUpHintPanel.h"
#include "platform/CompositingManager.h"
#include "platform/ScreenLayout.h"
#include "screens/history/HistoryPopoverPanel.h"
#include "support/ManualClock.h"
#include "support/DesktopTextApplication.h"
#include "support/TestEnvironment.h"
#include "support/XClientConnection.h"
#include "ui/AppFocusRegistry.h"

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

TEST(FloatingPanelsDesktop, ClickingTheWidgetLeavesTheKeyboardWithTheApplicationBeingTypedIn)
{
    ASSERT_TRUE(talvenor::testing::insideHeadlessDesktop());
    testing::DesktopTextApplication application;
    // The id of the window that holds the focus before any panel exists; the later
    // `activeWindow()` checks compare against it.
    const QString window = application.activate();
    ASSERT_FALSE(window.isEmpty()) << "the text application never became active";

    AppFocusRegistry focusRegistry;
    FloatingWidgetPanel panel(CompositingManager::current(), focusRegistry);
    int clicks = 0;
    panel.onClicked = [&] { ++clicks; };
    const std::optional<QPointF> origin =
        floatingWidgetPlacement::defaultOrigin(QSizeF(FloatingWidgetPanel::kSize, FloatingWidgetPanel::kSize),
                                               ScreenLayout::current());
    ASSERT_TRUE(origin);
    panel.setFrameOrigin(*origin);
    panel.showWithoutActivating();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    testing::XClientConnection connection;
    // The manager handles the map before the marker sent after it, focus change included.
    ASSERT_TRUE(connection.waitForWindowManager());
    EXPECT_EQ(testing::activeWindow(), window) << "showing the widget took the focus";

    ASSERT_TRUE(testing::clickOnScreen(panel.geometry().center()));
    // The click comes back through the X server as an event, so the wait has to run the event loop
    // until the callback has counted it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 5000)) << "the widget never heard the click";
    ASSERT_TRUE(connection.waitForWindowManager());
    EXPECT_EQ(testing::activeWindow(), window) << "clicking the widget took the focus";

    // The focused field still receives the keyboard.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("zq")}), 0);
    EXPECT_TRUE(application.waitForOutput("line.text=zq"));

    // Pinned to every desktop (openbox knows no sticky state; the desktop number says it).
    const QString id = QString::number(panel.winId());
    // 4294967295 is 0xFFFFFFFF, the value the window manager specification reserves for a window
    // shown on all desktops.
    EXPECT_TRUE(testing::runCommand(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_DESKTOP")})
                    .contains(QStringLiteral("4294967295")));
}

// A plain window that counts the presses it receives.
class PressCounter : public QWidget {
public:
    int presses = 0;
    // Relative to the widget, not the screen: a click at (500, 360) on a window placed at (300,
    // 300) is stored as (200, 60).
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
    // Refusing the focus keeps the text application active, which the later focus check relies on,
    // and staying on top keeps that application's window from covering the click point.
    beneath.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
    beneath.setAttribute(Qt::WA_ShowWithoutActivating);
    beneath.setGeometry(300, 300, 400, 200);
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));
    testing::XClientConnection connection;
    ASSERT_TRUE(connection.waitForWindowManager()); // placed and stacked where it was asked to be
    // A first click without the hint proves that the point belongs to the window beneath. If the
    // second click then goes missing, only the hint can have stopped it.
    ASSERT_TRUE(testing::clickOnScreen(QPoint(500, 360)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return beneath.presses == 1; }, 5000)) << "the window is not where it should be";

    // A status item just above the window: the bubble (208 x 56) lands inside it.
    talvenor::testing::ManualClock clock;
    AppFocusRegistry focusRegistry;
    WarmUpHintPanel hint(clock, CompositingManager::current(), focusRegistry);
    const ScreenLayout layout = ScreenLayout::current();
    hint.show(QStringLiteral("Voice input is ready"), WarmUpHintMark::ready, layout.space.fromQt(QRectF(488, 300, 24, 24)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hint));
    // The item spans x 488 to 512 with its middle at 500, so the bubble starts at 500 - 104 = 396.
    // The item ends at y 324, and the 6-point gap gives 330. The click point (500, 360) therefore
    // lies inside the bubble.
    EXPECT_EQ(hint.geometry(), QRect(396, 330, 208, 56));
    ASSERT_TRUE(connection.waitForWindowManager());
    EXPECT_EQ(testing::activeWindow(), window) << "showing the hint took the focus";

    ASSERT_TRUE(testing::clickOnScreen(QPoint(500, 360)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return beneath.presses == 2; }, 5000)) << "the click stopped at the hint";
    EXPECT_EQ(beneath.lastPress, QPoint(200, 60));
}

// The three rounded panels shown over a desktop painted in one known colour: each corner lies
// outside the panel's outline, so it must show the desktop; each centre must show the panel.
constexpr QRgb kBackdrop = qRgb(0x33, 0x66, 0xcc);

// `expectMask` is true when no compositing manager runs, as the panels must then be cut to shape,
// and false when one does. A failed ASSERT in here leaves only this function; the calling test
// carries on.
void expectCornersShowTheBackdrop(bool expectMask)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#3366cc")}), 0);

    AppFocusRegistry focusRegistry;
    FloatingWidgetPanel widget(CompositingManager::current(), focusRegistry);
    // In the y-up space the smallest y is the lower edge, so `topLeft()` of the converted
    // rectangle is the frame's bottom-left corner, which is the origin wanted here. On a screen
    // 1024 high, Qt y 100 to 140 becomes an origin y of 884.
    widget.setFrameOrigin(widget.screenLayout().space.fromQt(QRectF(100, 100, 40, 40)).topLeft());
    widget.showWithoutActivating();
    talvenor::testing::ManualClock clock;
    WarmUpHintPanel hint(clock, CompositingManager::current(), focusRegistry);
    hint.show(QStringLiteral("Voice input is ready"), WarmUpHintMark::ready, ScreenLayout::current().space.fromQt(QRectF(488, 300, 24, 24)));
    HistoryPopoverPanel popover(CompositingManager::current(), focusRegistry);
    popover.show({}, {}, {}, {}, ScreenLayout::current().space.fromQt(QRectF(700, 600, 40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hint));
    ASSERT_TRUE(popover.window() && QTest::qWaitForWindowExposed(popover.window()));
    // Past every fade.
    QTest::qWait(800);

    const QList<const QWidget *> panels{&widget, &hint, popover.window()};
    for (const QWidget *panel : panels)
        EXPECT_EQ(!panel->mask().isEmpty(), expectMask) << panel->objectName().toStdString();

    // Window 0 is the root, so the grab holds the panels as they appear on the desktop, not as
    // they paint themselves.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // What the desktop shows where no window lies: the root's colour, or with a compositing
    // manager its own fill (xcompmgr paints the root grey unless a wallpaper pixmap is set).
    const QRgb desktop = screen.pixel(2, 2);
    if (expectMask) {
        EXPECT_EQ(desktop & RGB_MASK, kBackdrop & RGB_MASK);
    }
    for (const QWidget *panel : panels) {
        const QRect frame = panel->geometry();
        SCOPED_TRACE(panel->objectName().toStdString());
        // With a compositing manager the bubble's soft shadow is blended over its lower corners.
        QList<QPoint> corners{frame.topLeft(), frame.topRight()};
        if (expectMask)
            corners << frame.bottomLeft() << frame.bottomRight();
        // `QRect` corners are the last pixels inside the frame: a 40-wide panel at x 100 is
        // sampled at 100 and 139, never at 140.
        for (const QPoint corner : corners)
            EXPECT_EQ(screen.pixel(corner) & RGB_MASK, desktop & RGB_MASK) << corner.x() << "," << corner.y();
        EXPECT_NE(screen.pixel(frame.center() + QPoint(0, 4)) & RGB_MASK, desktop & RGB_MASK) << "the panel is not shown";
    }
}

TEST(FloatingPanelsDesktop, WithoutACompositingManagerThePanelCornersShowTheDesktop)
{
    ASSERT_TRUE(talvenor::testing::insideHeadlessDesktop());
    ASSERT_FALSE(CompositingManager::current().isRunning()) << "the test desktop runs no compositing manager";
    expectCornersShowTheBackdrop(true);
}

// The program's own icon on the widget, no compositing manager: wherever the face leaves a
// pixel transparent the desktop shows, never black.
TEST(FloatingPanelsDesktop, WithoutACompositingManagerTheWidgetShowsNothingBlackAroundItsIcon)
{
    ASSERT_TRUE(talvenor::testing::insideHeadlessDesktop());
    ASSERT_FALSE(CompositingManager::current().isRunning());
    ASSERT_EQ(QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#3366cc")}), 0);
    // With a null icon the face falls back to a grey disc, and the test would say nothing about
    // the program's own icon.
    applicationIcon::install();
    ASSERT_FALSE(QGuiApplication::windowIcon().isNull());

    AppFocusRegistry focusRegistry;
    FloatingWidgetPanel widget(CompositingManager::current(), focusRegistry);
    widget.setFrameOrigin(widget.screenLayout().space.fromQt(QRectF(100, 100, 40, 40)).topLeft());
    widget.showWithoutActivating();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTest::qWait(500);

    // The widget's own rendering keeps its alpha and tells which pixels the face leaves clear; the
    // screen grab tells what is really seen there.
    const QImage face = widget.grab().toImage();
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QRect frame = widget.geometry();
    // Counts every colour other than the backdrop, not just black. The limit is one frame width,
    // 40 of the 1600 pixels.
    int blackAroundTheIcon = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            // Half coverage is the dividing line: a pixel at alpha 128 or more belongs to the icon
            // and is not compared.
            if (qAlpha(face.pixel(x, y)) >= 128)
                continue;
            const QRgb shown = screen.pixel(frame.topLeft() + QPoint(x, y)) & RGB_MASK;
            blackAroundTheIcon += shown != (kBackdrop & RGB_MASK) ? 1 : 0;
        }
    }
    // Antialiased edge pixels may go either way.
    EXPECT_LE(blackAroundTheIcon, frame.width()) << "pixels outside the icon that do not show the desktop";
    EXPECT_NE(screen.pixel(frame.center()) & RGB_MASK, kBackdrop & RGB_MASK) << "the widget is not shown";
}

TEST(FloatingPanelsDesktop, WithACompositingManagerThePanelsStayTranslucent)
{
    ASSERT_TRUE(talvenor::testing::insideHeadlessDesktop());
    ASSERT_FALSE(CompositingManager::current().isRunning());
    // The spy has to exist before the process starts, or the change to running could be missed and
    // the count of one would fail.
    QSignalSpy changes(&CompositingManager::current(), &CompositingManager::runningChanged);
    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([] { return CompositingManager::current().isRunning(); }, 5000))
        << "the compositing manager was never seen";
    EXPECT_EQ(changes.size(), 1);
    // The panels are built anew inside, after the manager has been seen, and are now expected to
    // carry no mask.
    expectCornersShowTheBackdrop(false);

    // A fade shows again once the manager runs: the bubble starts from transparent.
    talvenor::testing::ManualClock clock;
    AppFocusRegistry focusRegistry;
    WarmUpHintPanel hint(clock, CompositingManager::current(), focusRegistry);
    hint.show(QStringLiteral("Voice input is ready"), WarmUpHintMark::ready, ScreenLayout::current().space.fromQt(QRectF(488, 300, 24, 24)));
    // Read straight after `show()`, before the event loop runs again and the fade can advance.
    EXPECT_LT(hint.windowOpacity(), 1.0);

    // Ending the manager also checks the change back to not running, and leaves the desktop as the
    // other appearance tests need to find it.
    compositor.terminate();
    ASSERT_TRUE(compositor.waitForFinished());
    EXPECT_TRUE(QTest::qWaitFor([] { return !CompositingManager::current().isRunning(); }, 5000))
        << "the compositing manager's exit was never seen";
}

} // namespace
} // namespace talvenor
