// Text insertion into programs of other toolkits on a real X11 desktop: GTK fields (zenity's
// entry, mousepad's editor) and a terminal (xterm). Capture right after the window appears,
// accessibility writes, typing and paste of non-Latin and multi-line text, each verified by
// reading the field back.

#include "insertion/TextReadBack.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopWatchdog.h"
#include "support/InsertionDesktopFixture.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>
// xcb's XKB header names a field `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <csignal>
#include <cstdlib>
#include <thread>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 10000;

// Locks the core keyboard's layout group, as the user's group switch key does.
bool lockKeyboardGroup(std::uint8_t group)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    std::unique_ptr<xcb_xkb_use_extension_reply_t, decltype(&std::free)> use(
        xcb_xkb_use_extension_reply(connection, xcb_xkb_use_extension(connection, 1, 0), nullptr), std::free);
    bool locked = false;
    if (use && use->supported) {
        const xcb_void_cookie_t cookie = xcb_xkb_latch_lock_state_checked(
            connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection, cookie), std::free);
        locked = !error;
    }
    xcb_disconnect(connection);
    return locked;
}

class ForeignPrograms : public talvenor::testing::InsertionDesktopFixture {
protected:
    void TearDown() override { stopProgram(); }

    void stopProgram()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished();
        }
    }

    void startProgram(const QString &program, const QStringList &arguments)
    {
        InsertionDesktopFixture::startProgram(m_program, program, arguments);
    }

    // Waits until the captured field reads `expected`.
    bool fieldReads(const TextInsertionService::TargetPtr &target, const QString &expected)
    {
        return QTest::qWaitFor([&] { return target->element->value().value == expected; }, kWaitMs);
    }

    QProcess m_program;
};

TEST_F(ForeignPrograms, CaptureRightAfterAGtkWindowAppearsNeverHangs)
{
    for (int run = 0; run < 10; ++run) {
        // Ends the whole program with a message if a capture blocks for good. One per run: on a
        // loaded machine ten program starts together can take longer than any one bound.
        talvenor::testing::DesktopWatchdog watchdog(std::chrono::seconds(30), "a capture of a fresh GTK window hung");
        const bool isZenity = run % 2 == 0;
        startProgram(isZenity ? "zenity" : "mousepad", isZenity ? QStringList{"--entry", "--text", "name"} : QStringList{});
        // The application may not be on the accessibility bus yet: no target then, but an
        // answer within the time-outs.
        QElapsedTimer timer;
        timer.start();
        (void)m_service->captureTarget();
        EXPECT_LT(timer.elapsed(), 3000) << "run " << run;
        const TextInsertionService::TargetPtr target = captureWhenReady();
        EXPECT_TRUE(target && target->element) << "run " << run;
        stopProgram();
    }
}

// zenity's one-line entry and mousepad's multi-line editor, each with the text that fits it.
struct GtkField {
    QString program;
    QStringList arguments;
    QString text;
};

std::vector<GtkField> gtkFields()
{
    return {{"zenity", {"--entry", "--text", "name"}, QString::fromUtf8("中文输入 😀 café")},
            {"mousepad", {}, QString::fromUtf8("中文输入 😀 café\nsecond line")}};
}

TEST_F(ForeignPrograms, AccessibilityWritesIntoGtkFieldsReadBackVerified)
{
    for (const GtkField &field : gtkFields()) {
        SCOPED_TRACE(field.program.toStdString());
        startProgram(field.program, field.arguments);
        const auto target = captureWhenReady();
        ASSERT_TRUE(target && target->element);
        const QString before = *target->baseline;
        const QString expected = *replaceUTF16Range(before, *target->selectionRange, field.text);
        ASSERT_TRUE(m_service->setSelectedRange(target->element, *target->selectionRange));
        EXPECT_EQ(m_service->writeSelectedText(field.text, target->element), TextAXWriteResult::accepted) << log().toStdString();
        EXPECT_TRUE(await(TextReadBack(*m_service).read(target, before, expected, "ax")).isExpected) << log().toStdString();
        stopProgram();
    }
}

TEST_F(ForeignPrograms, ElementOfAProgramThatQuitIsReportedDead)
{
    startProgram("zenity", {"--entry", "--text", "name"});
    const auto target = captureWhenReady();
    ASSERT_TRUE(target && target->element);
    stopProgram();
    // The bus notices the program's exit a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return target->element->processId().error == accessibleError::kInvalidElement; },
                                kWaitMs));
}

// The application of a process is found again each time while the program runs, also while it
// does not answer, and no longer once it has quit.
TEST_F(ForeignPrograms, TheApplicationOfAProgramIsFoundUntilItQuits)
{
    startProgram("zenity", {"--entry", "--text", "name"});
    const auto target = captureWhenReady();
    ASSERT_TRUE(target && target->element);
    const qint64 pid = m_program.processId();
    const AccessibleElementPtr application = m_accessibility->applicationElement(pid);
    ASSERT_TRUE(application);
    EXPECT_TRUE(sameElement(m_accessibility->applicationElement(pid), application));

    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    EXPECT_TRUE(sameElement(m_accessibility->applicationElement(pid), application));
    ::kill(pid_t(pid), SIGCONT);

    stopProgram();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_accessibility->applicationElement(pid); }, kWaitMs))
        << "the application of a program that quit is still found";
}

TEST_F(ForeignPrograms, ElementChecksOfAStoppedProgramGiveUpQuickly)
{
    startProgram("zenity", {"--entry", "--text", "name"});
    const auto target = captureWhenReady();
    ASSERT_TRUE(target && target->element);
    ASSERT_TRUE(m_backend->isElementValid(target->element, target->window, target->processIdentifier));

    // A program that stops answering, as a hung one does; it goes on afterwards.
    ASSERT_EQ(::kill(pid_t(m_program.processId()), SIGSTOP), 0);
    QElapsedTimer timer;
    for (int check = 0; check < 3; ++check) {
        timer.start();
        EXPECT_FALSE(m_backend->isElementValid(target->element, target->window, target->processIdentifier));
        // The bound only says the check did not wait out a long time-out.
        EXPECT_LT(timer.elapsed(), 1000) << "check " << check;
    }
    ::kill(pid_t(m_program.processId()), SIGCONT);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_backend->isElementValid(target->element, target->window, target->processIdentifier); },
        kWaitMs))
        << "the same element passes again once the program answers";
}

// A program too busy to answer while a take starts is asked again rather than taken for one
// without a window; once it answers, its field is captured.
TEST_F(ForeignPrograms, ACaptureFromAProgramThatDoesNotAnswerIsAskedAgain)
{
    startProgram("zenity", {"--entry", "--text", "name"});
    const auto ready = captureWhenReady();
    ASSERT_TRUE(ready && ready->element);

    ASSERT_EQ(::kill(pid_t(m_program.processId()), SIGSTOP), 0);
    m_lines.clear();
    const auto target = m_service->captureTarget();
    ASSERT_TRUE(target);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !target->isCapturePending(); }, kWaitMs));
    ::kill(pid_t(m_program.processId()), SIGCONT);
    EXPECT_FALSE(target->element);
    EXPECT_TRUE(log().contains("capture=window_unanswered attempt=1")) << log().toStdString();
    EXPECT_FALSE(log().contains("capture=window_unavailable")) << log().toStdString();

    const auto later = captureWhenReady();
    EXPECT_TRUE(later && later->element);
}

TEST_F(ForeignPrograms, TypesTheActiveGroupOfASecondLayoutIntoAProgramThatLagsBehind)
{
    ASSERT_TRUE(talvenor::testing::runCommand("setxkbmap", {"-layout", "us,ru"}).isEmpty());
    const QString keymapBefore = talvenor::testing::runCommand("xmodmap", {"-pke"});
    startProgram("zenity", {"--entry", "--text", "name"});
    const auto target = captureWhenReady();
    ASSERT_TRUE(target && target->element);
    // Russian becomes the active group, as the user's group switch key would make it.
    ASSERT_TRUE(lockKeyboardGroup(1));
    const auto layout = XkbKeyboardLayout::createForDisplay();
    ASSERT_TRUE(layout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layout->keyCharacter(0) == QString::fromUtf8("ф"); }, kWaitMs))
        << "the A key types " << layout->keyCharacter(0).toStdString();
    // Latin letters are not in the active group: they are typed through spare keycodes. The
    // program reads its keys only a while after they were sent, as a loaded machine makes it,
    // and must still find those keycodes bound.
    const QString text = QString::fromUtf8("abc ABC, ёж!");
    ASSERT_EQ(::kill(pid_t(m_program.processId()), SIGSTOP), 0);
    const bool isPosted = await(m_keyboard->postText(text, 0));
    QTest::qWait(600);
    ::kill(pid_t(m_program.processId()), SIGCONT);
    ASSERT_TRUE(isPosted);
    EXPECT_TRUE(fieldReads(target, text)) << target->element->value().value.value_or("<unreadable>").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return talvenor::testing::runCommand("xmodmap", {"-pke"}) == keymapBefore; },
                                kWaitMs))
        << "the spare keycodes are released a while after the text";
}

// Texts typed into a window follow the layout the user changes to between them: another keymap,
// then another group of the same keymap.
TEST_F(ForeignPrograms, TextsTypedIntoAWindowFollowALayoutChangedBetweenThem)
{
    startProgram("zenity", {"--entry", "--text", "name"});
    const auto target = captureWhenReady();
    ASSERT_TRUE(target && target->element);
    const auto typeInto = [&](const QString &text) {
        const std::optional<KeyboardFocus> focus = m_keyboard->keyboardFocus();
        return focus
            && await(m_keyboard->postTextInto(text, 0, focus->window)).outcome == TypedText::Outcome::complete;
    };
    // What the key of that (virtual) key code types now.
    const auto keyTypes = [](std::uint16_t keyCode, const QString &character) {
        return QTest::qWaitFor(
            [&] {
                const auto layout = XkbKeyboardLayout::createForDisplay();
                return layout && layout->keyCharacter(keyCode) == character;
            },
            kWaitMs);
    };
    constexpr std::uint16_t kAKey = 0;
    constexpr std::uint16_t kZKey = 6;
    QString expected = QStringLiteral("yz");
    ASSERT_TRUE(typeInto(QStringLiteral("yz")));
    ASSERT_TRUE(fieldReads(target, expected));

    // German swaps the Y and Z keys.
    ASSERT_TRUE(talvenor::testing::runCommand("setxkbmap", {"-layout", "de"}).isEmpty());
    ASSERT_TRUE(keyTypes(kZKey, QStringLiteral("y")));
    ASSERT_TRUE(typeInto(QStringLiteral("yz")));
    expected += QStringLiteral("yz");
    EXPECT_TRUE(fieldReads(target, expected)) << target->element->value().value.value_or("<unreadable>").toStdString();

    ASSERT_TRUE(talvenor::testing::runCommand("setxkbmap", {"-layout", "us,ru"}).isEmpty());
    ASSERT_TRUE(keyTypes(kZKey, QStringLiteral("z")));
    ASSERT_TRUE(typeInto(QStringLiteral("yz")));
    expected += QStringLiteral("yz");
    EXPECT_TRUE(fieldReads(target, expected)) << target->element->value().value.value_or("<unreadable>").toStdString();

    // Russian becomes the active group, as the user's group switch key would make it: the keymap
    // itself stays as it was.
    ASSERT_TRUE(lockKeyboardGroup(1));
    ASSERT_TRUE(keyTypes(kAKey, QString::fromUtf8("ф")));
    ASSERT_TRUE(typeInto(QStringLiteral("ab")));
    expected += QStringLiteral("ab");
    EXPECT_TRUE(fieldReads(target, expected)) << target->element->value().value.value_or("<unreadable>").toStdString();
    ASSERT_TRUE(lockKeyboardGroup(0));
}

// A program that reads its keys long after they were sent (stopped for a second, far longer
// than a loaded machine lags) still reads each with the character it was typed for: no spare
// keycode is rebound until the program has handled the key typed through it before.
TEST_F(ForeignPrograms, SpareKeycodesAreReboundOnlyOnceAStoppedProgramHasHandledTheirKeys)
{
    startProgram("zenity", {"--entry", "--text", "name"});
    const auto target = captureWhenReady();
    ASSERT_TRUE(target && target->element);
    // More characters the layout lacks than spare keycodes.
    const QString text = distinctChinese(40);
    ASSERT_EQ(::kill(pid_t(m_program.processId()), SIGSTOP), 0);
    QCoro::Task<bool> typing = m_keyboard->postText(text, 0);
    QTest::qWait(1000);
    ::kill(pid_t(m_program.processId()), SIGCONT);
    EXPECT_TRUE(await(std::move(typing)));
    EXPECT_TRUE(fieldReads(target, text)) << target->element->value().value.value_or("<unreadable>").toStdString();
}

TEST_F(ForeignPrograms, SpareKeysAreReleasedSoALaterSynthesiserTypesAndTheKeymapEndsAsItBegan)
{
    const QString keymapBefore = talvenor::testing::runCommand("xmodmap", {"-pke"});
    ASSERT_FALSE(keymapBefore.isEmpty());
    startProgram("zenity", {"--entry", "--text", "name"});
    const auto target = captureWhenReady();
    ASSERT_TRUE(target && target->element);

    // Thirty characters the layout lacks: more than the keymap has spare keycodes.
    const QString first = distinctChinese(30);
    // The first synthesiser ends as a program that exits does; the second starts afresh.
    EXPECT_TRUE(await(m_keyboard->postText(first, 0)));
    endSynthesiser();
    EXPECT_TRUE(fieldReads(target, first)) << target->element->value().value.value_or("<unreadable>").toStdString();

    auto second = XTestKeyboardSynthesizer::create(m_record);
    ASSERT_TRUE(second);
    const QString more = QString::fromUtf8("中文 ok, OK!");
    EXPECT_TRUE(await(second->postText(more, 0)));
    EXPECT_TRUE(fieldReads(target, first + more)) << target->element->value().value.value_or("<unreadable>").toStdString();
    second.reset();
    EXPECT_EQ(talvenor::testing::runCommand("xmodmap", {"-pke"}), keymapBefore);
}

// A program that reads its keys late (stopped for a second, far longer than the time rule's wait)
// still reads the last keys typed through spare keycodes with their characters when the
// synthesiser ends meanwhile: the keymap goes back only once the program has handled them.
TEST_F(ForeignPrograms, AnEndingSynthesiserKeepsItsSpareKeysUntilAStoppedProgramHasHandledThem)
{
    const QString keymapBefore = talvenor::testing::runCommand("xmodmap", {"-pke"});
    startProgram("zenity", {"--entry", "--text", "name"});
    const auto target = captureWhenReady();
    ASSERT_TRUE(target && target->element);

    // Fewer characters than spare keycodes: the text itself waits for no answer.
    const QString text = distinctChinese(5);
    const pid_t pid = pid_t(m_program.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    EXPECT_TRUE(await(m_keyboard->postText(text, 0)));
    // The end blocks this thread until the program answers.
    std::thread resume([pid] {
        std::this_thread::sleep_for(1s);
        ::kill(pid, SIGCONT);
    });
    endSynthesiser();
    resume.join();
    EXPECT_TRUE(fieldReads(target, text)) << target->element->value().value.value_or("<unreadable>").toStdString();
    EXPECT_EQ(talvenor::testing::runCommand("xmodmap", {"-pke"}), keymapBefore);
}

TEST_F(ForeignPrograms, ASynthesiserEndedWhileATextWaitsStopsItAndPutsTheKeymapBack)
{
    const QString keymapBefore = talvenor::testing::runCommand("xmodmap", {"-pke"});
    startProgram("zenity", {"--entry", "--text", "name"});
    const auto target = captureWhenReady();
    ASSERT_TRUE(target && target->element);

    // More characters the layout lacks than spare keycodes: the text suspends before the rest.
    QCoro::Task<bool> typing = m_keyboard->postText(distinctChinese(60), 0);
    endSynthesiser();
    EXPECT_FALSE(await(std::move(typing))) << "the rest of the text is not typed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return talvenor::testing::runCommand("xmodmap", {"-pke"}) == keymapBefore; },
                                kWaitMs));
}

// A text waiting for a spare keycode does not go on under a modifier the user pressed meanwhile:
// its rest would arrive as Alt+keys.
TEST_F(ForeignPrograms, AModifierPressedWhileATextWaitsForASpareKeyStopsTheRest)
{
    startProgram("zenity", {"--entry", "--text", "name"});
    const auto target = captureWhenReady();
    ASSERT_TRUE(target && target->element);

    const QString text = distinctChinese(60);
    QCoro::Task<bool> typing = m_keyboard->postText(text, 0);
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "Alt_L"}), 0);
    const bool isPosted = await(std::move(typing));
    ASSERT_EQ(QProcess::execute("xdotool", {"keyup", "Alt_L"}), 0);
    EXPECT_FALSE(isPosted) << "the rest of the text is not typed";
    QTest::qWait(500);
    const QString typed = target->element->value().value.value_or(QString());
    EXPECT_FALSE(typed.isEmpty()) << "the keys before the wait were typed";
    EXPECT_LT(typed.size(), text.size());
    EXPECT_TRUE(text.startsWith(typed)) << typed.toStdString();
}

TEST_F(ForeignPrograms, ATerminalWithoutAccessibilityIsNoTargetAndIsNotPastedInto)
{
    startProgram("xterm", {});
    // The target made at once stands for none once its capture found no accessibility tree.
    const TextInsertionService::TargetPtr target = m_service->captureTarget();
    ASSERT_TRUE(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !target->isCapturePending(); }, 5000));
    EXPECT_TRUE(target->isCancelled());
    EXPECT_EQ(target->element, nullptr);
    ASSERT_FALSE(m_lines.isEmpty());
    EXPECT_EQ(m_lines.last(), "[TextInsertion] session=" + target->logId()
                                  + " capture=no_target reason=XTerm has no accessibility tree");

    const quint64 clipboardChanges = m_clipboard->changeCount();
    const TextEventWriteResult result
        = await(m_service->pasteText("echo pasted", m_program.processId(), [] { return true; }));
    EXPECT_EQ(result, TextEventWriteResult::notSent) << "Control+V in a terminal is a literal ^V";
    EXPECT_EQ(m_clipboard->changeCount(), clipboardChanges);
    EXPECT_TRUE(m_lines.last().startsWith("[TextInsertion] paste=unavailable reason=")) << log().toStdString();
}

} // namespace
