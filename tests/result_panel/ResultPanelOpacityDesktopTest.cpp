// The result panel over another program's window, with a compositing manager that draws
// translucent windows blended (xcompmgr -c): its text area shows none of the window behind it.
#include "platform/Clipboard.h"
#include "platform/CompositingManager.h"
#include "result_panel/TextEditorContent.h"
#include "result_panel/TextEditorPanel.h"
#include "session/ResultPanelLook.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

// A plain window of one colour around the panel, as the program behind it.
class Backdrop : public QWidget {
public:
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
};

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

class ResultPanelDesktop : public ::testing::TestWithParam<bool> {};

TEST_P(ResultPanelDesktop, TheTextAreaShowsNothingOfTheWindowBehindIt)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    const bool withCompositor = GetParam();
    QProcess compositor;
    if (withCompositor) {
        compositor.start(QStringLiteral("xcompmgr"), {QStringLiteral("-c")});
        ASSERT_TRUE(compositor.waitForStarted());
        QTest::qWait(800);
    }

    const std::unique_ptr<Clipboard> clipboard = clipboardBackends::create();
    TextEditorPanel panel({.clipboard = *clipboard, .compositing = CompositingManager::current()});
    panel.apply({.kind = ResultPanelLook::Kind::result,
                 .presentation = 1,
                 .isActivating = false,
                 .text = QStringLiteral("A short text over a loud window.")});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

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
    if (withCompositor) {
        compositor.terminate();
        compositor.waitForFinished();
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, ResultPanelDesktop, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "WithCompositingManager" : "WithoutCompositingManager");
                         });

} // namespace
} // namespace talvenor
