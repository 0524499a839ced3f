// The reply assistant's two ways of seeing a chat window of another program on the test
// desktop: its accessible tree and a picture of the window alone, with a second program's
// window partly over it.

#include "insertion/TextApplicationIdentity.h"
#include "platform/AccessibilityService.h"
#include "platform/AccessibilityTrust.h"
#include "platform/AccessibleNodeReader.h"
#include "platform/WindowCapture.h"
#include "platform/Workspace.h"
#include "postprocess/ReplyAccessibilityContextReader.h"
#include "support/PixelCounts.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// A helper program that prints "winid=0x..." once its window is shown.
class ChatProgram {
public:
    // Only launches the program; start() returns before any window exists, so callers wait on its
    // output through waitFor or windowId.
    explicit ChatProgram(const QStringList &arguments)
    {
        m_process.start(talvenor::testing::helperProgram(QStringLiteral("qt_chat_app")), arguments);
    }
    // Waiting after the kill reaps the process before m_process is destroyed, so that its window
    // does not linger into the next test.
    ~ChatProgram()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Output is collected in m_output and kept, so a text that arrived during an earlier wait is
    // found at once, and two texts can be awaited in either order. Reads come in slices of at most
    // 100 ms until the deadline, after which the result says whether the text ever came.
    bool waitFor(const QString &text, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_output.contains(text) && !deadline.hasExpired()) {
            m_process.waitForReadyRead(100);
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        }
        return m_output.contains(text);
    }
    QString windowId()
    {
        waitFor(QStringLiteral("winid=0x"));
        // The 6 is the length of "winid=", so "winid=0x2a\n" gives "0x2a". If the program printed
        // nothing before the timeout the result is empty, which SetUp turns into a failure.
        const qsizetype start = m_output.indexOf(QStringLiteral("winid=")) + 6;
        return m_output.mid(start, m_output.indexOf(QLatin1Char('\n'), start) - start);
    }
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_output;
};

void xdotool(const QStringList &arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

// Lists the windows again every 50 ms for up to 5 seconds, since a window may be missing from the
// first lists. A listing that ends in an error is treated like one without the window and tried
// again. The first window of the process in list order is returned.
std::optional<CapturableWindow> windowOf(WindowCapture &capture, qint64 pid)
{
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const WindowListOutcome listed = capture.windows();
        if (const auto *windows = std::get_if<QList<CapturableWindow>>(&listed)) {
            for (const CapturableWindow &window : *windows) {
                if (window.processId == pid)
                    return window;
            }
        }
        QThread::msleep(50);
    }
    return std::nullopt;
}

// Both sides are masked to their 24 colour bits, so a difference in the alpha byte does not hide a
// match.
int countColour(const QImage &image, QRgb colour)
{
    return talvenor::testing::countPixelsWhere(image, [&](QColor pixel) { return (pixel.rgb() & 0xFFFFFF) == (colour & 0xFFFFFF); });
}

// The share of equal pixels, from 0 to 1, with alpha left out. Pictures of different sizes give 0.
// Two null images would give 0/0, which is NaN and fails a greater-than check as well.
double agreement(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 0;
    int same = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            same += (a.pixel(x, y) & 0xFFFFFF) == (b.pixel(x, y) & 0xFFFFFF);
    }
    return double(same) / (a.width() * a.height());
}

class ReplyDesktopTest : public ::testing::Test {
protected:
    // The order of these members matters: grabPath is built from directory, and chat is started
    // with grabPath. Destruction runs the other way, so both programs are gone before the
    // directory is removed.
    QTemporaryDir directory;
    QString grabPath = directory.filePath(QStringLiteral("chat.png"));
    ChatProgram chat{{QStringLiteral("--grab"), grabPath}};
    ChatProgram cover{{QStringLiteral("--cover")}};

    void SetUp() override
    {
        const QString chatWindow = chat.windowId();
        const QString coverWindow = cover.windowId();
        ASSERT_FALSE(chatWindow.isEmpty());
        ASSERT_FALSE(coverWindow.isEmpty());
        // The capture test reads the file at grabPath as its reference, so setup goes on only
        // after the program reports the picture.
        ASSERT_TRUE(chat.waitFor(QStringLiteral("grabbed=")));
        xdotool({QStringLiteral("windowmove"), chatWindow, QStringLiteral("100"), QStringLiteral("100")});
        // A 600 by 500 chat window placed at 100,100 reaches to about 700,600, so a window
        // starting at 500,400 lies over its lower right part.
        xdotool({QStringLiteral("windowmove"), coverWindow, QStringLiteral("500"), QStringLiteral("400")});
        // Without the raise the stacking order would depend on which program showed its window
        // last.
        xdotool({QStringLiteral("windowraise"), coverWindow});
        // The moves and the raise are requests to the X server and window manager, which may carry
        // them out after xdotool has ended.
        QThread::msleep(300);
    }
};

TEST_F(ReplyDesktopTest, CoveredWindowIsRefusedWithoutACompositorAndItsOwnPixelsAreTakenWithOne)
{
    std::unique_ptr<WindowCapture> capture = windowCaptureBackends::create();
    const std::optional<CapturableWindow> window = windowOf(*capture, chat.processId());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, QStringLiteral("Chat"));
    EXPECT_EQ(window->frame.size(), QSizeF(600, 500));

    // Has to run before the compositor starts, because the refusal is expected just while no
    // off-screen copy of the covered window exists.
    EXPECT_TRUE(std::holds_alternative<WindowCaptureRefused>(capture->captureWindow(window->id, QSize(600, 500))));

    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted());
    // Starting from a refusal lets the loop run at least once. It ends on a picture or on a system
    // error, and the latter is caught by the assertion on the QImage below.
    WindowImageOutcome taken = WindowCaptureRefused{};
    QDeadlineTimer deadline(5000);
    while (std::holds_alternative<WindowCaptureRefused>(taken) && !deadline.hasExpired()) {
        QThread::msleep(100);
        taken = capture->captureWindow(window->id, QSize(600, 500));
    }
    QThread::msleep(300); // the compositor's first paint of the pixmap
    taken = capture->captureWindow(window->id, QSize(600, 500));
    compositor.kill();
    compositor.waitForFinished();

    ASSERT_TRUE(std::holds_alternative<QImage>(taken));
    const QImage picture = std::get<QImage>(taken);
    const QImage own(grabPath);
    // Stricter than the agreement check below: of 300,000 pixels almost 3,000 may differ there, so
    // a small strip of the cover could slip through it.
    EXPECT_EQ(countColour(picture, qRgb(255, 0, 255)), 0) << "the covering window's pixels were taken";
    EXPECT_GT(agreement(picture, own), 0.99);
}

TEST_F(ReplyDesktopTest, ReadsTheMessagesButNeverThePasswordOrTheComposer)
{
    std::unique_ptr<AccessibilityService> accessibility = accessibilityBackends::create();
    std::unique_ptr<AccessibilityTrust> trust = AccessibilityTrust::createAtspi();
    std::unique_ptr<Workspace> workspace = workspaceBackends::create();
    std::unique_ptr<AccessibleNodeReader> nodes =
        accessibilityBackends::createNodeReader(*accessibility, replyAccessibilityReading::kCallTimeout);
    ASSERT_TRUE(accessibility->isAvailable());

    AccessibleElementPtr application;
    AccessibleElementPtr window;
    AccessibleElementPtr composer;
    QDeadlineTimer deadline(10000);
    // The program may not be on the accessibility bus or may not have the focus yet, so each round
    // activates its window and asks anew. Failed queries become null through value_or and simply
    // lead to another round.
    while (!composer && !deadline.hasExpired()) {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), chat.windowId()});
        application = accessibility->applicationElement(chat.processId());
        if (application) {
            window = accessibility->focusedWindow(application).value.value_or(nullptr);
            composer = accessibility->focusedElement(application).value.value_or(nullptr);
        }
        if (!composer)
            QThread::msleep(100);
    }
    ASSERT_TRUE(window && composer);
    ASSERT_EQ(composer->name(), QStringLiteral("composer"));
    const std::optional<RunningApplication> running = workspace->runningApplication(chat.processId());
    ASSERT_TRUE(running);
    const QRectF windowFrame = window->frame().value.value_or(QRectF());

    SystemReplyAccessibilityBackend backend(*trust, *workspace, *nodes);
    QElapsedTimer uptime;
    uptime.start();
    // The reader gets its clock as a function returning seconds. The lambda refers to uptime,
    // which therefore has to be declared before the reader and outlive it.
    ReplyAccessibilityContextReader reader(backend, [&uptime] { return uptime.nsecsElapsed() / 1e9; });
    // With no message pane known, the pane frame is the whole window frame, which puts the
    // password field and the composer inside the area to read. The identity comes from the running
    // program, so it matches on the first read.
    const ReplyAccessibilityCaptureTarget target{
        .processIdentifier = chat.processId(),
        .applicationIdentity = {.pid = running->processId, .bundleID = running->identifier, .launchDate = running->launchTime},
        .window = window,
        .composer = composer,
        .messagePane = nullptr,
        .windowFrame = windowFrame,
        .messagePaneFrame = windowFrame};

    const std::optional<ReplyAccessibilityContext> context = reader.readContext(target);

    ASSERT_TRUE(context);
    QStringList texts;
    for (const ReplyAccessibilityItem &item : context->items)
        texts << item.text;
    // Joined into one string so that a forbidden word is found inside a longer item too, and a
    // failure prints everything that was read.
    const QString all = texts.join(QLatin1Char('|'));
    EXPECT_TRUE(all.contains(QStringLiteral("are you coming tonight?"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("yes, at eight"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("hunter2"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("password"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("composer"))) << all.toStdString();
    EXPECT_TRUE(context->isUsable());
    for (const ReplyAccessibilityItem &item : context->items) {
        if (item.text == QStringLiteral("yes, at eight")) {
            EXPECT_EQ(item.position, ReplyAccessibilityPosition::right);
        }
        if (item.text == QStringLiteral("bring snacks please")) {
            EXPECT_EQ(item.position, ReplyAccessibilityPosition::left);
        }
    }

    // A relaunched program is not the captured target any more.
    ReplyAccessibilityCaptureTarget relaunched = target;
    // Process id and bundle identifier stay equal, so a launch time 60 seconds earlier is by
    // itself enough to make the reader return nothing.
    relaunched.applicationIdentity.launchDate = running->launchTime->addSecs(-60);
    EXPECT_FALSE(reader.readContext(relaunched));
}

} // namespace
