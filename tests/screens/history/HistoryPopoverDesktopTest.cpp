#include "platform/Clock.h"
#include "platform/KeyboardBackends.h"
#include "platform/ScreenLayout.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "screens/history/HistoryPopoverContent.h"
#include "screens/history/HistoryPopoverPanel.h"
#include "screens/history/HistoryPopoverRow.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QPushButton>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString activeWindow()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
}

bool clickOnScreen(QPoint qtPoint)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(qtPoint.x()), QString::number(qtPoint.y()),
                              QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

// The application the user is typing in: another process with a focused text field.
class TextApplication {
public:
    TextApplication()
    {
        m_process.start(talvenor::testing::helperProgram(QStringLiteral("qt_text_app")), {QString(), QStringLiteral("60")});
    }
    ~TextApplication()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // The window id in decimal, as xdotool prints it; empty when it never appeared.
    QString waitForWindow()
    {
        const bool appeared = QTest::qWaitFor([&] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains("winid=0x");
        }, 10000);
        if (!appeared)
            return {};
        const qsizetype start = m_output.indexOf("winid=0x");
        const QByteArray hex = m_output.mid(start + 8, m_output.indexOf('\n', start) - start - 8);
        return QString::number(hex.toULongLong(nullptr, 16));
    }

    bool waitForOutput(const QByteArray &text)
    {
        return QTest::qWaitFor([&] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains(text);
        }, 5000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The window's rectangle on screen, from the window manager.
QRect windowGeometry(const QString &window)
{
    const QStringList lines =
        run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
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
    TextApplication application;
    const QString window = application.waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << "the text application never showed its window";
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window; }, 5000));

    SyntheticKeyEventRecord record(SystemClock::instance());
    const std::unique_ptr<KeyEventSources> sources = keyboardBackends::createEventSources(record);
    HistoryPopoverPanel popover(sources.get());

    Recording recording;
    recording.id = QUuid::createUuid();
    recording.originalText = QStringLiteral("from the desktop");
    QList<QUuid> copied;
    // Low on the right of the screen, away from where the window manager puts new windows.
    const ScreenLayout screens = ScreenLayout::current();
    ASSERT_TRUE(screens.mainScreen);
    const QRectF visible = screens.mainScreen->visibleFrame;
    const QRectF widgetFrame(visible.right() - 150, visible.top() + 100, 56, 56);
    popover.show({recording}, [&](const Recording &r) { copied << r.id; }, {}, [] {}, widgetFrame);
    ASSERT_TRUE(popover.isVisible());
    ASSERT_TRUE(popover.hasGlobalMonitor()) << "no click tap on this desktop";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.window()));
    QTest::qWait(200);
    EXPECT_EQ(activeWindow(), window) << "showing the popover took the focus";

    QPushButton *copy = popover.content()->rows().constFirst()->copyButton();
    ASSERT_TRUE(clickOnScreen(copy->mapToGlobal(copy->rect().center())));
    EXPECT_TRUE(QTest::qWaitFor([&] { return copied.size() == 1; }, 5000)) << "the copy button never took the click";
    EXPECT_EQ(copied.value(0), recording.id);
    QTest::qWait(200);
    EXPECT_TRUE(popover.isVisible()) << "a click inside the popover closed it";
    EXPECT_EQ(activeWindow(), window) << "clicking the popover took the focus";

    // A click into the other application (on its multi-line field, low in its window) reaches
    // only the session-wide tap.
    const QRect textWindow = windowGeometry(window);
    const QPoint outside = textWindow.topLeft() + QPoint(textWindow.width() / 2, textWindow.height() - 40);
    ASSERT_FALSE(popover.window()->geometry().contains(outside));
    ASSERT_TRUE(clickOnScreen(outside));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover.isVisible(); }, 5000)) << "the outside click left it open";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover.window()->isVisible(); }, 5000)) << "never ordered out";
    EXPECT_FALSE(popover.hasGlobalMonitor());

    // The clicked field has the keyboard.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("zq")}), 0);
    EXPECT_TRUE(application.waitForOutput("zq"));
    EXPECT_EQ(activeWindow(), window);
}

} // namespace
} // namespace talvenor
