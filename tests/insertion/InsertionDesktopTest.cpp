// Text insertion against a real X11 desktop and a real accessibility bus, with the text
// field in another process (tests/helpers/qt_text_app): capture, accessibility writes, typed
// text (Chinese and an emoji; a long text in many pieces), paste with the clipboard put back,
// the password field, and the hotkey listener ignoring the program's own typing. A PNG of the
// screen is kept after each kind of write under <build>/screenshots.

#include "insertion/TextReadBack.h"
#include "platform/SyntheticEventTag.h"
#include "support/DesktopHotkeyListener.h"
#include "support/DesktopTextApplication.h"
#include "support/InsertionDesktopFixture.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 10000;

class InsertionDesktop : public talvenor::testing::InsertionDesktopFixture {
protected:
    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished();
        }
    }

    // Starts the helper and waits until it is frontmost and its focused field is on the bus.
    void startApp(const QStringList &arguments)
    {
        const QString program = talvenor::testing::helperProgram("qt_text_app");
        ASSERT_FALSE(program.isEmpty());
        // The helper prints its whole text on every change and blocks while its output is
        // unread; this process reads only from its event loop, which does not run while it waits
        // for the helper over accessibility. A file never makes the helper wait for us.
        ASSERT_TRUE(m_outputFolder.isValid());
        m_app.setStandardOutputFile(m_outputFolder.filePath("stdout.txt"));
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app.start(program, arguments);
        ASSERT_TRUE(m_app.waitForStarted());
        const qint64 pid = m_app.processId();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto frontmost = m_workspace->frontmostApplication();
            if (!frontmost || frontmost->processId != pid)
                return false;
            const AccessibleElementPtr application = m_accessibility->applicationElement(pid);
            return application && m_accessibility->focusedElement(application).value.has_value();
        }, kWaitMs)) << "the helper never became frontmost with a focused field";
    }

    bool appPrinted(const QString &line)
    {
        return QTest::qWaitFor([&] {
            QFile output(m_outputFolder.filePath("stdout.txt"));
            return output.open(QIODevice::ReadOnly) && QString::fromUtf8(output.readAll()).split('\n').contains(line);
        }, kWaitMs);
    }

    void screenshot(const QString &name)
    {
        const QString path = QDir(talvenor::testing::buildDir()).filePath("screenshots/" + name + ".png");
        QProcess shot;
        shot.start(QDir(talvenor::testing::sourceDir()).filePath("scripts/screenshot"), {path});
        ASSERT_TRUE(shot.waitForFinished(kWaitMs));
        ASSERT_EQ(shot.exitCode(), 0) << shot.readAllStandardError().toStdString();
        EXPECT_FALSE(QImage(path).isNull());
    }

    TextInsertionService::TargetPtr captureResolved()
    {
        TextInsertionService::TargetPtr target = m_service->captureTarget();
        if (target && target->isCapturePending()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !target->isCapturePending(); }, kWaitMs));
        }
        return target;
    }

    QTemporaryDir m_outputFolder;
    talvenor::testing::DesktopHotkeyListener m_listener{m_record, m_interactions};
    QProcess m_app;
};

TEST_F(InsertionDesktop, CaptureReadsValueAndSelectionInUtf16Units)
{
    // "a😀bc中d": the emoji is two UTF-16 units, so "bc" is (3, 2).
    startApp({QString::fromUtf8("a😀bc中d"), "30", "--select", "3", "2"});
    const auto target = captureResolved();
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->element) << m_lines.join('\n').toStdString();
    EXPECT_EQ(target->processIdentifier, m_app.processId());
    EXPECT_EQ(target->baseline, QString::fromUtf8("a😀bc中d"));
    EXPECT_EQ(target->selectionRange, (TextRange{3, 2}));
    EXPECT_EQ(target->sourceContext.bundleID, QString("qt_text_app"));
    // The id recorded for the focused application is how installed applications know they run.
    EXPECT_TRUE(m_workspace->runningWindowClasses().contains(target->sourceContext.bundleID.value_or(QString())));
    EXPECT_TRUE(target->applicationIdentity.launchDate);
    EXPECT_TRUE(m_service->runningApplication(target->applicationIdentity));
    EXPECT_TRUE(m_service->isTargetWritable(*target));
    EXPECT_TRUE(m_service->isFocusOnTarget(*target));
    EXPECT_TRUE(m_lines.last().endsWith("capture=resolved attempt=1"));
}

// The checks around a write look at the captured field first; when another field of the same
// window took the focus since, they must see that one, never the field's old focus.
TEST_F(InsertionDesktop, TheFocusCheckSeesAnotherFieldOfTheSameWindowTakeTheFocus)
{
    startApp({"hello", "30", "--focus", "line"});
    const auto target = captureResolved();
    ASSERT_TRUE(target && target->element) << m_lines.join('\n').toStdString();
    ASSERT_TRUE(m_service->isFocusOnTarget(*target));
    ASSERT_EQ(target->element->name(), QString("line"));

    // Past the password field (never a target) to the text edit.
    talvenor::testing::runCommand("xdotool", {"key", "Tab", "Tab"});
    std::optional<TextFocusObservation> observation;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        observation = m_service->observeFocus(*target);
        return observation && observation->element && !sameElement(observation->element, target->element);
    }, kWaitMs)) << "the focus check still names the field that lost the focus";
    ASSERT_TRUE(observation && observation->element);
    EXPECT_EQ(observation->element->name(), QString("text"));
    EXPECT_TRUE(sameElement(observation->window, target->window));
    EXPECT_FALSE(m_service->isFocusOnTarget(*target));
}

TEST_F(InsertionDesktop, AccessibilityWriteReadsBackVerified)
{
    startApp({QString::fromUtf8("hello 😀 world"), "30", "--select", "9", "5"});
    const auto target = captureResolved();
    ASSERT_TRUE(target && target->element);
    ASSERT_EQ(target->selectionRange, (TextRange{9, 5}));
    const QString replacement = QString::fromUtf8("世界 😀!");
    const QString before = *target->baseline;
    const QString expected = *replaceUTF16Range(before, *target->selectionRange, replacement);

    ASSERT_TRUE(m_service->setSelectedRange(target->element, *target->selectionRange));
    EXPECT_EQ(m_service->writeSelectedText(replacement, target->element), TextAXWriteResult::accepted);
    EXPECT_TRUE(await(TextReadBack(*m_service).read(target, before, expected, "ax")).isExpected) << m_lines.join('\n').toStdString();
    m_service->commitVerifiedWrite(*target, before, expected, *target->selectionRange, replacement.size(), false, false);
    EXPECT_EQ(target->writeState, TextWriteState::verified);
    EXPECT_EQ(target->selectionRange, (TextRange{9 + replacement.size(), 0}));
    EXPECT_TRUE(appPrinted("line.text=" + expected));
    screenshot("accessibility-write");
}

TEST_F(InsertionDesktop, TypedChineseAndEmojiReadBackVerifiedAndAreNotUserActivity)
{
    // The hotkey listener runs as in the program: our own typing must not count.
    ASSERT_TRUE(m_listener.start());

    startApp({"", "30"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_interactions.value() == 1; }, kWaitMs))
        << "the helper's activation counts as an interaction";
    const auto target = captureResolved();
    ASSERT_TRUE(target && target->element);
    const qint64 activityBefore = m_interactions.value();
    const QString text = QString::fromUtf8("Typed 中文输入 😀 café, OK!");
    const TextEventWriteResult result = await(m_service->postKeyboardText(
        text, target->processIdentifier, target, false, m_interactions.value(), [] { return true; }));
    ASSERT_EQ(result, TextEventWriteResult::sent);
    EXPECT_TRUE(await(TextReadBack(*m_service).read(target, QString(), text, "keyboard")).isExpected)
        << m_lines.join('\n').toStdString();
    EXPECT_TRUE(appPrinted("line.text=" + text));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_record.pendingCount() == 0; }, kWaitMs))
        << "the tap saw every key the program posted";
    EXPECT_EQ(m_interactions.value(), activityBefore) << "the program's own typing is not user activity";
    screenshot("keyboard-write");
}

TEST_F(InsertionDesktop, SixHundredTypedCharactersAreNeverUserActivity)
{
    ASSERT_TRUE(m_listener.start());
    startApp({"", "30"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_interactions.value() == 1; }, kWaitMs));
    const qint64 activityBefore = m_interactions.value();

    // One write of 1200 key events: the listener reads them only after the typing ended.
    QString text;
    while (text.size() < 600)
        text += QStringLiteral("Own typing, never the user's. ");
    text.truncate(600);
    ASSERT_TRUE(await(m_keyboard->postText(text, kSyntheticEventTag)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_record.pendingCount() == 0; }, kWaitMs));
    EXPECT_EQ(m_interactions.value(), activityBefore);
}

TEST_F(InsertionDesktop, ManyDistinctChineseCharactersLandWholeWithoutStallingTheEventLoop)
{
    // 250 characters the layout lacks, far more than the keymap has spare keycodes: each spare
    // is rebound many times, and every rebinding waits until the receiver has read the last.
    ASSERT_TRUE(m_listener.start());
    startApp({"", "30"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_interactions.value() == 1; }, kWaitMs));
    const auto target = captureResolved();
    ASSERT_TRUE(target && target->element);
    const qint64 activityBefore = m_interactions.value();
    const QString text = distinctChinese(250);

    // The longest the event loop went without running a 10 ms timer while the text was typed.
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
    });
    QElapsedTimer typing;
    typing.start();
    sinceTick.start();
    ticker.start();
    const TextEventWriteResult result = await(m_service->postKeyboardText(
        text, target->processIdentifier, target, false, m_interactions.value(), [] { return true; }));
    ticker.stop();
    longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
    const qint64 typingMs = typing.elapsed();
    ASSERT_EQ(result, TextEventWriteResult::sent) << m_lines.join('\n').toStdString();
    // Sleeping between rebindings held the loop for the whole text: at least 13 waits of
    // 250 ms. What remains are the keymap reloads every client (this one too) makes after each
    // rebinding, a few hundred ms on an idle server and more on a loaded one, so the bound is
    // relative: no single stall comes near the length of the whole typing.
    EXPECT_LT(longestGapMs * 3, typingMs) << "longest gap " << longestGapMs << " ms of " << typingMs << " ms";
    EXPECT_TRUE(await(TextReadBack(*m_service).read(target, QString(), text, "keyboard")).isExpected)
        << m_lines.join('\n').toStdString();
    EXPECT_TRUE(appPrinted("line.text=" + text));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_record.pendingCount() == 0; }, kWaitMs));
    EXPECT_EQ(m_interactions.value(), activityBefore) << "the program's own typing is not user activity";
}

// Every rebinding of a spare keycode makes every client of the server read the keymap again, the
// window manager too: for a while after a text of many characters the layout lacks, a window that
// has just opened is the active one before its program's accessibility tree names it. A capture
// made at once, as the hotkey makes it, waits for the tree and finds the window and its field; it
// does not take the window for none.
TEST_F(InsertionDesktop, AWindowJustOpenedWhileTheDesktopReadsKeymapChangesIsCapturedWithItsField)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        m_lines.clear();
        startProgram(m_app, talvenor::testing::helperProgram("qt_text_app"), {"", "30"});
        const auto before = captureResolved();
        ASSERT_TRUE(before && before->element) << m_lines.join('\n').toStdString();
        ASSERT_TRUE(await(m_keyboard->postText(distinctChinese(20), kSyntheticEventTag)));
        m_app.kill();
        m_app.waitForFinished();

        m_lines.clear();
        startProgram(m_app, talvenor::testing::helperProgram("qt_text_app"), {"", "30"});
        const auto target = captureResolved();
        ASSERT_TRUE(target);
        EXPECT_TRUE(target->element) << m_lines.join('\n').toStdString();
        EXPECT_EQ(target->captureOutcome, TextInsertionTarget::CaptureOutcome::resolved);
        EXPECT_FALSE(m_lines.join('\n').contains("capture=window_unavailable")) << m_lines.join('\n').toStdString();
        m_app.kill();
        m_app.waitForFinished();
    }
}

TEST_F(InsertionDesktop, LongTypedTextPassesEveryCheckBetweenPiecesAndLandsWhole)
{
    // Twenty pieces, each after a check of the field over accessibility while the helper is
    // still digesting the keys of the piece before.
    startApp({"", "30"});
    const auto target = captureResolved();
    ASSERT_TRUE(target && target->element);
    QString text;
    while (text.size() < 400)
        text += QString::fromUtf8("Dictated text 语音输入 ok. ");
    text.truncate(400);

    const TextEventWriteResult result = await(m_service->postKeyboardText(
        text, target->processIdentifier, target, false, m_interactions.value(), [] { return true; }));
    ASSERT_EQ(result, TextEventWriteResult::sent) << m_lines.join('\n').toStdString();
    EXPECT_TRUE(await(TextReadBack(*m_service).read(target, QString(), text, "keyboard")).isExpected)
        << m_lines.join('\n').toStdString();
    EXPECT_TRUE(appPrinted("line.text=" + text));
}

TEST_F(InsertionDesktop, PasteLandsAndPutsBackTheClipboardTextAndImage)
{
    startApp({"paste:", "30", "--clipboard", QString::fromUtf8("the user's copy ü")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_clipboard->changeCount() > 0 || !m_clipboard->items().empty(); }, kWaitMs));
    const auto saved = m_clipboard->items();
    const auto hasFormat = [](const std::vector<ClipboardItem> &items, const QString &format) {
        return std::any_of(items.begin(), items.end(), [&](const ClipboardItem &item) { return item.first == format; });
    };
    ASSERT_TRUE(hasFormat(saved, "text/plain"));
    ASSERT_TRUE(hasFormat(saved, "image/png"));

    const auto target = captureResolved();
    ASSERT_TRUE(target && target->element);
    const TextEventWriteResult result
        = await(m_service->pasteText(QString::fromUtf8(" 粘贴 😀"), target->processIdentifier, [] { return true; }));
    EXPECT_EQ(result, TextEventWriteResult::sent);
    const QString expected = QString::fromUtf8("paste: 粘贴 😀");
    EXPECT_TRUE(await(TextReadBack(*m_service).read(target, "paste:", expected, "clipboard")).isExpected) << m_lines.join('\n').toStdString();
    EXPECT_TRUE(appPrinted("line.text=" + expected));

    const QMimeData *restored = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->text(), QString::fromUtf8("the user's copy ü"));
    const QImage image = QImage::fromData(restored->data("image/png"), "PNG");
    EXPECT_EQ(image.size(), QSize(4, 3));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    screenshot("paste-write");
}

TEST_F(InsertionDesktop, PasteOverAScreenSizedClipboardImageReturnsPromptlyAndPutsTheImageBack)
{
    // The helper offers the picture in every encoding Qt writes, each made on request.
    startApp({"paste:", "30", "--clipboard", "caption", "--clipboard-image", "1920x1080"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_clipboard->changeCount() > 0 || !m_clipboard->items().empty(); }, kWaitMs));
    const auto target = captureResolved();
    ASSERT_TRUE(target && target->element);

    QElapsedTimer timer;
    timer.start();
    const TextEventWriteResult result
        = await(m_service->pasteText(QStringLiteral(" ok"), target->processIdentifier, [] { return true; }));
    // 500 ms of it is the paste hold; reading every encoding took seconds.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(result, TextEventWriteResult::sent);
    EXPECT_TRUE(await(TextReadBack(*m_service).read(target, "paste:", "paste: ok", "clipboard")).isExpected) << m_lines.join('\n').toStdString();

    const QMimeData *restored = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->text(), QStringLiteral("caption"));
    const QImage image = QImage::fromData(restored->data("image/png"), "PNG");
    EXPECT_EQ(image.size(), QSize(1920, 1080));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(InsertionDesktop, PasswordFieldIsSecureAndNeverRead)
{
    startApp({"x", "30", "--focus", "password"});
    const auto observation = m_backend->currentObservation();
    ASSERT_TRUE(observation);
    EXPECT_TRUE(observation->window) << "the observation still carries the window";
    EXPECT_EQ(observation->element, nullptr);

    const AccessibleElementPtr application = m_accessibility->applicationElement(m_app.processId());
    const auto focused = m_accessibility->focusedElement(application);
    ASSERT_TRUE(focused.value && *focused.value);
    EXPECT_EQ((*focused.value)->subrole(), AccessibleSubrole::secureTextField);
    EXPECT_FALSE((*focused.value)->value().value) << "a password field's text never leaves its application";
    EXPECT_FALSE((*focused.value)->selectedTextRange().value);

    const auto target = captureResolved();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->element, nullptr);
    EXPECT_FALSE(m_service->isTargetWritable(*target));
}

} // namespace
