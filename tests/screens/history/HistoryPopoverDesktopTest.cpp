/*
 * Runs the history popover on a real X desktop next to another application's window, to check what
 * fakes cannot: who holds the keyboard focus and whether clicks elsewhere are noticed. The text
 * application is activated first and its window id is kept, then compared with the active window
 * after each step. One click goes to the popover's copy button, the next into the other window,
 * and typed text finally shows where the keyboard input goes.
 */
#include "platform/Clock.h"
#include "platform/CompositingManager.h"
#include "platform/KeyboardBackends.h"
#include "platform/ScreenLayout.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "screens/history/HistoryPopoverContent.h"
#include "screens/history/HistoryPopoverPanel.h"
#include "screens/history/HistoryPopoverRow.h"
#include "support/DesktopTextApplication.h"
#include "support/TestEnvironment.h"
#include "ui/AppFocusRegistry.h"

#include <QProcess>
#include <QPushButton>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

// The window's rectangle on screen, from the window manager.
QRect windowGeometry(const QString &window)
{
    // With --shell, xdotool prints one KEY=number pair per line. Lines without a key before the
    // equals sign are skipped, and a key that is absent reads as 0 below, so a failed command
    // yields an empty rectangle at the origin.
    const QStringList lines =
        testing::runCommand(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
            .split(QLatin1Char('\n'));
    QHash<QString, int> values;
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).toInt());
    }
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

TEST(HistoryPopoverDesktop, TakesClicksWithoutTheFocusAndClosesOnAClickInAnotherApplication)
{
    ASSERT_TRUE(talvenor::testing::insideHeadlessDesktop());
    testing::DesktopTextApplication application;
    const QString window = application.activate();
    ASSERT_FALSE(window.isEmpty()) << "the text application never became active";

    SyntheticKeyEventRecord record(SystemClock::instance());
    const std::unique_ptr<KeyEventSources> sources = keyboardBackends::createEventSources(record);
    AppFocusRegistry focusRegistry;
    // Declared after the registry and the event sources it is given, so it is destroyed before
    // them.
    HistoryPopoverPanel popover(CompositingManager::current(), focusRegistry, sources.get());

    Recording recording;
    recording.id = QUuid::createUuid();
    recording.originalText = QStringLiteral("from the desktop");
    QList<QUuid> copied;
    // Low on the right of the screen, away from where the window manager puts new windows.
    const ScreenLayout screens = ScreenLayout::current();
    ASSERT_TRUE(screens.mainScreen);
    const QRectF visible = screens.mainScreen->visibleFrame;
    // The y axis points up here, so top() + 100 lies 100 above the lower edge of the visible
    // frame. Centred on this widget the popover would pass the right edge by 38, so it is pushed
    // back to end 8 inside it.
    const QRectF widgetFrame(visible.right() - 150, visible.top() + 100, 56, 56);
    popover.show({recording}, [&](const Recording &r) { copied << r.id; }, {}, [] {}, widgetFrame);
    ASSERT_TRUE(popover.isVisible());
    ASSERT_TRUE(popover.hasGlobalMonitor()) << "no click tap on this desktop";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.window()));
    // A focus change would arrive asynchronously; without the pause the check could pass before it
    // happens.
    QTest::qWait(200);
    EXPECT_EQ(testing::activeWindow(), window) << "showing the popover took the focus";

    QPushButton *copy = popover.content()->rows().constFirst()->copyButton();
    ASSERT_TRUE(testing::clickOnScreen(copy->mapToGlobal(copy->rect().center())));
    EXPECT_TRUE(QTest::qWaitFor([&] { return copied.size() == 1; }, 5000)) << "the copy button never took the click";
    // value(0) gives a null id if the click never arrived, where indexing an empty list would be
    // invalid.
    EXPECT_EQ(copied.value(0), recording.id);
    QTest::qWait(200);
    EXPECT_TRUE(popover.isVisible()) << "a click inside the popover closed it";
    EXPECT_EQ(testing::activeWindow(), window) << "clicking the popover took the focus";

    // A click into the other application (on its multi-line field, low in its window) reaches
    // only the session-wide tap.
    const QRect textWindow = windowGeometry(window);
    // Half the width across and 40 above the lower edge: a 400 x 300 window at (10, 20) is clicked
    // at (210, 280).
    const QPoint outside = textWindow.topLeft() + QPoint(textWindow.width() / 2, textWindow.height() - 40);
    // If the windows overlapped at this point, the popover would rightly stay open and the waits
    // below would fail for the wrong reason.
    ASSERT_FALSE(popover.window()->geometry().contains(outside));
    ASSERT_TRUE(testing::clickOnScreen(outside));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover.isVisible(); }, 5000)) << "the outside click left it open";
    // isVisible() of the popover turns false when the dismissal starts, but its window stays up
    // until the fade-out ends, hence the second wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover.window()->isVisible(); }, 5000)) << "never hidden";
    EXPECT_FALSE(popover.hasGlobalMonitor());

    // The clicked field has the keyboard.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("zq")}), 0);
    // The text arrives only if the tap let the click through to the application as well as
    // reporting it.
    EXPECT_TRUE(application.waitForOutput("zq"));
    EXPECT_EQ(testing::activeWindow(), window);
}

} // namespace
} // namespace talvenor
