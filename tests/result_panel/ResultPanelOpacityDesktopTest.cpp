// The result panel over another program's window, with a compositing manager that draws
// translucent windows blended (xcompmgr -c) and without one: its text area shows none of the
// window behind it, and its shadow darkens that window without taking its clicks.
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/CompositingManager.h"
#include "result_panel/TextEditorContent.h"
#include "result_panel/TextEditorPanel.h"
#include "session/ResultPanelLook.h"
#include "support/DesktopTextApplication.h"
#include "support/TestEnvironment.h"
#include "support/XClientConnection.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace talvenor {
namespace {

// A plain window of one colour around the panel, as the program behind it; it counts the
// presses it receives.
class Backdrop : public QWidget {
public:
    int presses = 0;

    Backdrop(const QColor &colour, const QRect &around)
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, colour);
        setPalette(palette);
        // Short of the whole screen, which a window manager would treat as full-screen and
        // raise above every other window.
        setGeometry(around.adjusted(-60, -60, 60, 60));
    }

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// Counts the presses a widget receives.
class PressCounter : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        presses += event->type() == QEvent::MouseButtonPress;
        return false;
    }
};

QColor screenPixel(QPoint point)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
}

// The panel's text area as the screen shows it, over a backdrop of `colour`.
QImage textAreaOver(const QColor &colour, TextEditorPanel &panel)
{
    Backdrop backdrop(colour, panel.frameGeometry());
    backdrop.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    panel.raise();
    QTest::qWait(600);
    const QPlainTextEdit *editor = panel.findChild<QPlainTextEdit *>(QStringLiteral("result-editor"));
    EXPECT_TRUE(editor && editor->isVisible());
    if (!editor)
        return {};
    const QRect area(editor->mapToGlobal(QPoint(0, 0)), editor->size());
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

class ResultPanelDesktop : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override
    {
        if (m_compositor.state() != QProcess::NotRunning) {
            m_compositor.terminate();
            m_compositor.waitForFinished();
        }
    }

    // Starts the compositing manager when the case asks for one, and waits until the display's
    // watcher has seen it.
    bool startCompositorIfAsked()
    {
        if (!GetParam())
            return !CompositingManager::current().isRunning();
        m_compositor.start(QStringLiteral("xcompmgr"), {QStringLiteral("-c")});
        return m_compositor.waitForStarted()
            && QTest::qWaitFor([] { return CompositingManager::current().isRunning(); }, 10000);
    }

    // The panel showing `text` as a result, without the keyboard, once it is on screen.
    TextEditorPanel &showResult(const QString &text)
    {
        m_clipboard = clipboardBackends::create();
        m_panel.emplace(TextEditorPanel::Dependencies{
            .clipboard = *m_clipboard, .compositing = CompositingManager::current(), .clock = SystemClock::instance()});
        m_panel->apply({.kind = ResultPanelLook::Kind::result, .presentation = 1, .isActivating = false, .text = text});
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&*m_panel));
        return *m_panel;
    }

    QProcess m_compositor;
    std::unique_ptr<Clipboard> m_clipboard;
    std::optional<TextEditorPanel> m_panel;
};

TEST_P(ResultPanelDesktop, TheTextAreaShowsNothingOfTheWindowBehindIt)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    ASSERT_TRUE(startCompositorIfAsked());
    TextEditorPanel &panel = showResult(QStringLiteral("A short text over a loud window."));
    ASSERT_FALSE(HasFailure());

    const QImage overMagenta = textAreaOver(QColor(255, 0, 255), panel);
    const QImage overGreen = textAreaOver(QColor(0, 255, 0), panel);
    ASSERT_FALSE(overMagenta.isNull());
    ASSERT_EQ(overMagenta.size(), overGreen.size());
    int differing = 0;
    for (int y = 0; y < overMagenta.height(); ++y) {
        for (int x = 0; x < overMagenta.width(); ++x)
            differing += (overMagenta.pixel(x, y) & RGB_MASK) != (overGreen.pixel(x, y) & RGB_MASK);
    }
    EXPECT_EQ(differing, 0) << "pixels of the text area that show the window behind, of "
                            << overMagenta.width() * overMagenta.height();
}

// Just under the body, where the shadow is darkest, the window beneath shows darkened (only with a
// compositing manager, which alone can blend it) and takes the click; the body keeps its clicks.
TEST_P(ResultPanelDesktop, TheShadowDarkensTheWindowBeneathAndLetsItsClicksThrough)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    const bool withCompositor = GetParam();
    ASSERT_TRUE(startCompositorIfAsked());
    TextEditorPanel &panel = showResult(QStringLiteral("A short text over a white window."));
    ASSERT_FALSE(HasFailure());
    const QRect body(panel.content()->mapToGlobal(panel.content()->bodyRect().topLeft()),
                     panel.content()->bodyRect().size());
    Backdrop beneath(Qt::white, body);
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));
    panel.raise();
    testing::XClientConnection connection;
    ASSERT_TRUE(connection.waitForWindowManager()); // stacked and placed as asked

    const QPoint underBody(body.center().x(), body.bottom() + 4);
    EXPECT_EQ(panel.frameGeometry().contains(underBody), withCompositor) << "the window holds the shadow's room";
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenPixel(body.center()) != QColor(Qt::white); }, 10000))
        << "the panel never showed";
    if (withCompositor) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return screenPixel(underBody).lightness() < 200; }, 10000))
            << "the shadow shows " << screenPixel(underBody).name().toStdString();
    } else {
        EXPECT_EQ(screenPixel(underBody), QColor(Qt::white));
    }

    ASSERT_TRUE(testing::clickOnScreen(underBody));
    EXPECT_TRUE(QTest::qWaitFor([&] { return beneath.presses == 1; }, 5000)) << "the shadow took the click";

    PressCounter editorPresses;
    QPlainTextEdit *editor = panel.content()->editor();
    editor->viewport()->installEventFilter(&editorPresses);
    ASSERT_TRUE(testing::clickOnScreen(editor->mapToGlobal(editor->rect().center())));
    EXPECT_TRUE(QTest::qWaitFor([&] { return editorPresses.presses == 1; }, 5000)) << "the body lost its click";
    EXPECT_EQ(beneath.presses, 1);
}

INSTANTIATE_TEST_SUITE_P(Desktop, ResultPanelDesktop, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "WithCompositingManager" : "WithoutCompositingManager");
                         });

} // namespace
} // namespace talvenor
