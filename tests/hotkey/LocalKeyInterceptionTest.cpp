/*
 * Checks how key events sent to a Qt window are seen before the window gets them, and how the
 * desktop's animation setting is read. In the key tests, send() delivers an event with an X11 key
 * code; it is translated into a KeyEvent and offered to the installed handlers in turn, any of
 * which can keep it from the window. A listening monitor gets the same translation but cannot hold
 * anything back. The motion tests parse GTK settings text, read the user's file, and then follow
 * that file as it changes, sharing one configuration folder, so each has to deal with what an
 * earlier one left there.
 */
#include "HotkeyTestSupport.h"

#include "platform/MotionPreferences.h"
#include "platform/linux/DesktopMotionPreferences.h"
#include "platform/linux/QtLocalKeyEventInterceptor.h"
#include "platform/linux/QtLocalKeyEventMonitor.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace talvenor;
using talvenor::testing::kX11K;
using talvenor::testing::kX11LeftAlt;

namespace {

// A window that counts the keys it is handed.
class CountingWindow final : public QWindow {
public:
    // A swallowed key leaves this unchanged, which is how the tests see that it never arrived.
    int keyPresses = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keyPresses; }
};

// Each test gets a new window and an interceptor without handlers, so no held modifier or handler
// carries over.
class LocalKeyInterception : public ::testing::Test {
protected:
    void send(QEvent::Type type, quint32 x11KeyCode, bool isAutoRepeat = false)
    {
        // The Qt key is unknown and the modifiers are empty, so the native code is all the
        // translation has to go on. Held modifiers have to be remembered from earlier events.
        QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, x11KeyCode, 0, 0, {}, isAutoRepeat);
        // sendEvent delivers before it returns, so counts can be checked right after, and the
        // event may live on the stack.
        QCoreApplication::sendEvent(&m_window, &event);
    }

    CountingWindow m_window;
    QtLocalKeyEventInterceptor m_interceptor;
};

TEST_F(LocalKeyInterception, SwallowingEndsTheRoundAndKeepsTheKeyFromTheWindow)
{
    std::vector<std::string> calls;
    // Asks for key presses only, so a modifier press, which arrives as FlagsChanged, passes this
    // handler by.
    const auto first = m_interceptor.install(keyEventMaskBit(KeyEventType::KeyDown),
                                             [&calls](const KeyEvent &event) -> std::optional<KeyEvent> {
                                                 calls.push_back("first");
                                                 // Returning nothing swallows the event: later
                                                 // handlers are not asked and the window does not get
                                                 // it.
                                                 if (event.flags & keyflags::kOption)
                                                     return std::nullopt;
                                                 return event;
                                             });
    const auto second = m_interceptor.install(keyEventMaskBit(KeyEventType::KeyDown) | keyEventMaskBit(KeyEventType::FlagsChanged),
                                              [&calls](const KeyEvent &event) -> std::optional<KeyEvent> {
                                                  calls.push_back(event.type == KeyEventType::FlagsChanged ? "second-flags"
                                                                                                           : "second");
                                                  return event;
                                              });
    ASSERT_TRUE(first && second);

    // Without Alt both handlers pass the key on, and the window counts its first press.
    send(QEvent::KeyPress, kX11K);
    EXPECT_EQ(m_window.keyPresses, 1);
    // Only the second handler asked for modifier changes. The press and its repeat both reach the
    // window, which brings its count to 3, but the handler hears of the press alone.
    send(QEvent::KeyPress, kX11LeftAlt);
    // A repeated modifier is still the same press: nothing new to report.
    send(QEvent::KeyPress, kX11LeftAlt, true);
    EXPECT_EQ(m_window.keyPresses, 3);
    // Alt was pressed and never released, so the translated event carries the option flag. The
    // first handler swallows it, and neither the second handler nor the window sees it.
    send(QEvent::KeyPress, kX11K);
    EXPECT_EQ(m_window.keyPresses, 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "second-flags", "first"}));

    m_interceptor.remove(*first);
    m_interceptor.remove(*second);
    EXPECT_EQ(m_interceptor.installedCount(), 0u);
    // Alt still counts as held, but with no handler left the key goes through again.
    send(QEvent::KeyPress, kX11K);
    EXPECT_EQ(m_window.keyPresses, 4);
}

TEST_F(LocalKeyInterception, HandlerMayRemoveOthersWhileItRuns)
{
    int laterCalls = 0;
    // Filled in after the first handler is installed, because that handler needs a token which
    // does not exist yet. It must be set before any key is sent.
    std::optional<LocalKeyEventInterceptor::Token> later;
    const auto remover = m_interceptor.install(keyEventMaskBit(KeyEventType::KeyDown), [&](const KeyEvent &event) {
        // Runs in the middle of a round. The removed handler must not be called any more, although
        // it was installed when the round began.
        m_interceptor.remove(*later);
        return std::optional<KeyEvent>(event);
    });
    later = m_interceptor.install(keyEventMaskBit(KeyEventType::KeyDown), [&](const KeyEvent &event) {
        ++laterCalls;
        return std::optional<KeyEvent>(event);
    });
    ASSERT_TRUE(remover && later);
    send(QEvent::KeyPress, kX11K);
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(m_interceptor.installedCount(), 1u);
}

TEST_F(LocalKeyInterception, ListeningMonitorSharesTheTranslation)
{
    QtLocalKeyEventMonitor monitor(keyEventMaskBit(KeyEventType::KeyDown) | keyEventMaskBit(KeyEventType::FlagsChanged));
    QSignalSpy events(&monitor, &KeyEventMonitor::eventReceived);
    // Alt goes first so that the K after it shows whether the modifier is remembered.
    send(QEvent::KeyPress, kX11LeftAlt);
    send(QEvent::KeyPress, kX11K);
    ASSERT_EQ(events.count(), 2);
    const auto flags = events.at(0).at(0).value<KeyEvent>();
    const auto down = events.at(1).at(0).value<KeyEvent>();
    // A modifier press gives the key's own code and two flags: one for option in general and one
    // for its left key.
    EXPECT_EQ(flags, (KeyEvent{KeyEventType::FlagsChanged, keycodes::kLeftOption,
                               keyflags::kOption | keyflags::kLeftOptionDevice, 0}));
    // K comes out as code 40 in the translated event, with the flags of the Alt still held.
    EXPECT_EQ(down, (KeyEvent{KeyEventType::KeyDown, 40, keyflags::kOption | keyflags::kLeftOptionDevice, 0}));
    EXPECT_EQ(m_window.keyPresses, 2); // it only listens
}

// ---- The desktop's animation switch.

TEST(DesktopMotion, GtkSettingsText)
{
    using DesktopMotionPreferences::parseGtkAnimationsEnabled;
    // There are three answers: on, off, and none when the text does not say. The last three checks
    // give none: a line commented out, the wrong section, and a missing entry.
    EXPECT_EQ(parseGtkAnimationsEnabled(QStringLiteral("[Settings]\ngtk-enable-animations=false\n")), false);
    // Spaces around the name and the value are ignored, and 1 counts as true.
    EXPECT_EQ(parseGtkAnimationsEnabled(QStringLiteral("[Settings]\n gtk-enable-animations = 1\n")), true);
    EXPECT_EQ(parseGtkAnimationsEnabled(QStringLiteral("[Settings]\n#gtk-enable-animations=false\n")), std::nullopt);
    EXPECT_EQ(parseGtkAnimationsEnabled(QStringLiteral("[Other]\ngtk-enable-animations=false\n")), std::nullopt);
    EXPECT_EQ(parseGtkAnimationsEnabled(QStringLiteral("[Settings]\ngtk-theme-name=Adwaita\n")), std::nullopt);
}

TEST(DesktopMotion, ReadsTheUsersGtkSettingsFile)
{
    // The test program has a private configuration folder of its own.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                           + QStringLiteral("/gtk-3.0");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile settings(folder + QStringLiteral("/settings.ini"));
    // The folder is there but the file is not, which counts as no answer and not as off.
    EXPECT_EQ(DesktopMotionPreferences::readGtkAnimationsEnabled(), std::nullopt);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Settings]\ngtk-enable-animations=0\n");
    // Closing writes out the buffered text; without it the reader could find an empty file.
    settings.close();
    EXPECT_EQ(DesktopMotionPreferences::readGtkAnimationsEnabled(), false);
    // The folder is shared with the next test, so the setting must not stay behind.
    ASSERT_TRUE(settings.remove());
}

TEST(DesktopMotion, TheProgramsPreferencesFollowTheGtkSettingsFileWhileItRuns)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                           + QStringLiteral("/gtk-3.0");
    // Starts without the folder, so the preferences have to notice when it appears. Removing a
    // folder that does not exist also counts as success.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const std::unique_ptr<MotionPreferences> desktop = MotionPreferences::create();
    ASSERT_FALSE(desktop->reduceMotion());
    QSignalSpy changes(desktop.get(), &MotionPreferences::reduceMotionChanged);
    // True only when the whole text was accepted. The file closes as the lambda returns, so its
    // content is on disk before the test goes on.
    const auto write = [&](const QString &path, const QByteArray &text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    const QString settings = folder + QStringLiteral("/settings.ini");

    // The first setting creates the folder and the file.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(write(settings, "[Settings]\ngtk-enable-animations=false\n"));
    // Reduced motion is the reverse of the GTK switch. The change is noticed through the event
    // loop, so the test waits for it, for five seconds at most.
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop->reduceMotion(); }, 5000));
    // An editor writes a new file and renames it over the old one.
    ASSERT_TRUE(write(settings + QStringLiteral(".new"), "[Settings]\ngtk-enable-animations=true\n"));
    // QFile::rename does not replace an existing file, so the old one has to go first. The short
    // time without a file also means full motion, the same as the new text, so it adds no change
    // of its own.
    ASSERT_TRUE(QFile::remove(settings));
    ASSERT_TRUE(QFile::rename(settings + QStringLiteral(".new"), settings));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop->reduceMotion(); }, 5000));
    // Written in place, then removed.
    ASSERT_TRUE(write(settings, "[Settings]\ngtk-enable-animations=0\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop->reduceMotion(); }, 5000));
    // With no setting left the preferences go back to full motion, as at the start.
    ASSERT_TRUE(QFile::remove(settings));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop->reduceMotion(); }, 5000));
    // On, off, on and off again. States passed through while files are swapped or rewritten must
    // not show up as extra changes.
    EXPECT_EQ(changes.count(), 4);
}

} // namespace
