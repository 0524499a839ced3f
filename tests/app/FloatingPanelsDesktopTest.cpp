#include "app/FloatingWidgetPanel.h"
#include "app/FloatingWidgetPlacement.h"
#include "app/WarmUpHintPanel.h"
#include "platform/ScreenLayout.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"

#include <QMouseEvent>
#include <QProcess>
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

void clickOnScreen(QPoint qtPoint)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(qtPoint.x()),
                                 QString::number(qtPoint.y()), QStringLiteral("click"), QStringLiteral("1")}),
              0);
}

// The application the user is typing in: another process with a focused text field, which
// prints every change of the field's text.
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

    // The window id in decimal, as xdotool prints it; empty until the window exists.
    QString waitForWindow()
    {
        const bool appeared = QTest::qWaitFor([&] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains("winid=0x");
        }, 10000);
        if (!appeared)
            return {};
        const qsizetype start = m_output.indexOf("winid=0x");
        if (start < 0)
            return {};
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

// Starts the text application and makes its window the active one; empty on failure.
QString activateTextApplication(TextApplication &application)
{
    const QString window = application.waitForWindow();
    if (window.isEmpty())
        return {};
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    return QTest::qWaitFor([&] { return activeWindow() == window; }, 5000) ? window : QString();
}

TEST(FloatingPanelsDesktop, ClickingTheWidgetLeavesTheKeyboardWithTheApplicationBeingTypedIn)
{
    ASSERT_TRUE(talvenor::testing::insideHeadlessDesktop());
    TextApplication application;
    const QString window = activateTextApplication(application);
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
    EXPECT_EQ(activeWindow(), window) << "showing the widget took the focus";

    clickOnScreen(panel.geometry().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 5000)) << "the widget never heard the click";
    QTest::qWait(200);
    EXPECT_EQ(activeWindow(), window) << "clicking the widget took the focus";

    // The focused field still receives the keyboard.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("zq")}), 0);
    EXPECT_TRUE(application.waitForOutput("line.text=zq"));

    // Pinned to every desktop (openbox knows no sticky state; the desktop number says it).
    const QString id = QString::number(panel.winId());
    EXPECT_TRUE(run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_DESKTOP")})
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
    TextApplication application;
    const QString window = activateTextApplication(application);
    ASSERT_FALSE(window.isEmpty()) << "the text application never became active";

    PressCounter beneath;
    beneath.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
    beneath.setAttribute(Qt::WA_ShowWithoutActivating);
    beneath.setGeometry(300, 300, 400, 200);
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));
    QTest::qWait(200);
    clickOnScreen(QPoint(500, 360));
    ASSERT_TRUE(QTest::qWaitFor([&] { return beneath.presses == 1; }, 5000)) << "the window is not where it should be";

    // A status item just above the window: the bubble (208 x 56) lands inside it.
    talvenor::testing::ManualClock clock;
    WarmUpHintPanel hint(&clock);
    const ScreenLayout layout = ScreenLayout::current();
    hint.show(QStringLiteral("Voice input is ready"), layout.space.fromQt(QRectF(488, 300, 24, 24)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hint));
    EXPECT_EQ(hint.geometry(), QRect(396, 330, 208, 56));
    QTest::qWait(300);
    EXPECT_EQ(activeWindow(), window) << "showing the hint took the focus";

    clickOnScreen(QPoint(500, 360));
    EXPECT_TRUE(QTest::qWaitFor([&] { return beneath.presses == 2; }, 5000)) << "the click stopped at the hint";
    EXPECT_EQ(beneath.lastPress, QPoint(200, 60));
}

} // namespace
} // namespace talvenor
