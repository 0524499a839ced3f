// The listener against a real X server: presses typed through XTest by another program
// (xdotool) reach it as the user's, presses posted by the program's own synthesiser do not
// count as the user's, and the keys still reach the focused window.

#include "hotkey/HotkeyConfig.h"
#include "hotkey/HotkeyService.h"
#include "platform/SyntheticEventTag.h"
#include "platform/TextInputInteractionClock.h"
#include "platform/Clock.h"
#include "platform/KeyEvent.h"
#include "platform/PreferenceStore.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "platform/linux/X11KeyEventSources.h"
#include "platform/linux/XTestKeyboardSynthesizer.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

using namespace std::chrono_literals;
constexpr int kWaitMs = 5000;

// A focused window of "the application the user is typing in".
class KeyRecordingWindow final : public QWidget {
public:
    KeyRecordingWindow() { setFocusPolicy(Qt::StrongFocus); }
    QList<int> pressedKeys;
    // The modifier state the window server put on each key (X11's state field: Mod1 is Alt).
    QList<quint32> pressedNativeModifiers;
    QString typed;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        pressedKeys << event->key();
        pressedNativeModifiers << event->nativeModifiers();
        typed += event->text();
    }
};

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

class HotkeyListenerDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!talvenor::testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        m_layout = XkbKeyboardLayout::createForDisplay();
        ASSERT_TRUE(m_layout);
    }

    void startListening(const HotkeyConfig &hotkey)
    {
        HotkeyConfig::save(hotkey, m_store);
        m_service = std::make_unique<HotkeyService>(m_store, m_sources, *m_layout, m_interactions,
                                                    SystemClock::instance(), [] { return true; });
        const auto record = [this](const char *name) {
            return [this, name] {
                m_calls.push_back(name);
                m_onMainThread = m_onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            };
        };
        QObject::connect(m_service.get(), &HotkeyService::hotkeyPressed, record("down"));
        QObject::connect(m_service.get(), &HotkeyService::hotkeyReleased, record("up"));
        QObject::connect(m_service.get(), &HotkeyService::hotkeyCancelled, record("cancelled"));
        m_service->setListeningEnabled(true);
        m_service->start();
        ASSERT_TRUE(m_service->hasEventTap()) << "the XInput2 tap should be available on the test desktop";
    }

    bool waitForCalls(std::size_t count)
    {
        return QTest::qWaitFor([&] { return m_calls.size() >= count; }, kWaitMs);
    }

    QTemporaryDir m_folder;
    PreferenceStore m_store{m_folder.filePath(QStringLiteral("shared.json"))};
    SyntheticKeyEventRecord m_record{SystemClock::instance()};
    X11KeyEventSources m_sources{m_record};
    TextInputInteractionClock m_interactions;
    std::unique_ptr<XkbKeyboardLayout> m_layout;
    std::unique_ptr<HotkeyService> m_service;
    std::vector<std::string> m_calls;
    bool m_onMainThread = true;
};

TEST_F(HotkeyListenerDesktop, LeftOptionAloneGivesDownAndUp)
{
    startListening(HotkeyConfig::defaultConfig());
    ASSERT_TRUE(xdotool({"keydown", "Alt_L"}));
    ASSERT_TRUE(waitForCalls(1));
    ASSERT_TRUE(xdotool({"keyup", "Alt_L"}));
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(m_calls, (std::vector<std::string>{"down", "up"}));
    EXPECT_TRUE(m_onMainThread);
    EXPECT_EQ(m_interactions.value(), 0) << "modifier changes are not activity";
}

TEST_F(HotkeyListenerDesktop, LeftOptionUsedWithAnotherKeyIsCancelled)
{
    startListening(HotkeyConfig::defaultConfig());
    ASSERT_TRUE(xdotool({"keydown", "Alt_L", "key", "x", "keyup", "Alt_L"}));
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(m_calls, (std::vector<std::string>{"down", "cancelled"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_interactions.value() == 1; }, kWaitMs)) << "the typed x is activity";
}

TEST_F(HotkeyListenerDesktop, ControlHeldBeforeTheListenerStartsCountsForTheHotkey)
{
    ASSERT_TRUE(xdotool({"keydown", "Control_L"}));
    startListening(HotkeyConfig{40, keyflags::kControl, 0, false, false, QStringLiteral("Ctrl+K")});
    ASSERT_TRUE(xdotool({"key", "k"}));
    const bool fired = waitForCalls(1);
    ASSERT_TRUE(xdotool({"keyup", "Control_L"}));
    ASSERT_TRUE(fired) << "the held Control was not seen";
    EXPECT_EQ(m_calls.front(), "down");
}

// The combination is taken from the focused window while it is the hotkey; the key alone is not.
TEST_F(HotkeyListenerDesktop, SuperKGivesDownAndUpAndOnlyTheKeyAloneReachesTheFocusedWindow)
{
    KeyRecordingWindow window;
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kWaitMs));
    window.setFocus();

    startListening(HotkeyConfig{40, keyflags::kCommand, 0, false, false, QStringLiteral("Super+K")});
    EXPECT_EQ(m_service->currentConfig().displayString, "Super+K");
    ASSERT_TRUE(xdotool({"keydown", "Super_L", "keydown", "k"}));
    ASSERT_TRUE(waitForCalls(1));
    ASSERT_TRUE(xdotool({"keyup", "k", "keyup", "Super_L"}));
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(m_calls, (std::vector<std::string>{"down", "up"}));
    EXPECT_TRUE(m_onMainThread);
    EXPECT_EQ(m_interactions.value(), 0) << "the hotkey itself is not activity";
    // A key typed after the hotkey comes after it: once it has arrived, the hotkey's K would have.
    ASSERT_TRUE(xdotool({"key", "j", "key", "k"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.pressedKeys.count(Qt::Key_K) >= 1; }, kWaitMs))
        << "the K alone still reaches the focused window";
    EXPECT_EQ(window.pressedKeys.count(Qt::Key_K), 1) << "the hotkey's K did not";
    EXPECT_TRUE(window.pressedKeys.contains(Qt::Key_J));
}

TEST_F(HotkeyListenerDesktop, OwnPressesAreNotCountedButAnotherProgramsAre)
{
    startListening(HotkeyConfig{40, keyflags::kCommand, 0, false, false, QStringLiteral("Super+K")});
    auto synthesizer = XTestKeyboardSynthesizer::create(m_record);
    ASSERT_TRUE(synthesizer);
    constexpr std::uint16_t kKeyA = 0;
    ASSERT_TRUE(synthesizer->postKey(kKeyA, true, kSyntheticEventTag));
    ASSERT_TRUE(synthesizer->postKey(kKeyA, false, kSyntheticEventTag));
    // The server handles requests in order, so once the hotkey pressed last has been heard,
    // every earlier event has been seen too: the program's own press, then another program's.
    ASSERT_TRUE(xdotool({"key", "b", "key", "super+k"}));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(m_interactions.value(), 1) << "only the b typed by another program counts";
    EXPECT_EQ(m_record.pendingCount(), 0u) << "the tap saw and consumed the program's own events";
}

// Text the program types while the user holds a modifier-only hotkey (its Shift for the capital
// included) is neither the hotkey used with another key nor a change of what the user holds.
TEST_F(HotkeyListenerDesktop, OwnTypingWhileTheHotkeyIsHeldNeitherCancelsNorEndsIt)
{
    startListening(HotkeyConfig::defaultConfig());
    auto synthesizer = XTestKeyboardSynthesizer::create(m_record);
    ASSERT_TRUE(synthesizer);
    ASSERT_TRUE(xdotool({"keydown", "Alt_L"}));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(synthesizer->heldModifierFlags(), keyflags::kOption | keyflags::kLeftOptionDevice);
    ASSERT_TRUE(QCoro::waitFor(synthesizer->postText(QStringLiteral("Ab"), kSyntheticEventTag)));
    ASSERT_TRUE(xdotool({"keyup", "Alt_L"}));
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(m_calls, (std::vector<std::string>{"down", "up"}));
    EXPECT_EQ(synthesizer->heldModifierFlags(), 0u);
    EXPECT_EQ(m_record.pendingCount(), 0u) << "the tap saw and consumed the program's own events";
}

// The program's typing while the user holds the hotkey: the held Alt is lifted for the typed keys
// (the window gets them bare, no Alt shortcut), then pressed again because the user still holds
// it, so the hotkey's release ends the take and nothing stays down after it.
TEST_F(HotkeyListenerDesktop, OwnTypingUnderTheHeldHotkeyGoesWithoutItAndLeavesItAsTheUserHoldsIt)
{
    KeyRecordingWindow window;
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kWaitMs));
    window.setFocus();

    startListening(HotkeyConfig::defaultConfig());
    auto synthesizer = XTestKeyboardSynthesizer::create(m_record);
    ASSERT_TRUE(synthesizer);
    ASSERT_TRUE(synthesizer->liftsHeldModifiers());
    ASSERT_TRUE(xdotool({"keydown", "Alt_L"}));
    ASSERT_TRUE(waitForCalls(1));
    ASSERT_TRUE(QCoro::waitFor(synthesizer->postText(QStringLiteral("Hi x"), kSyntheticEventTag)));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return synthesizer->heldModifierFlags() == (keyflags::kOption | keyflags::kLeftOptionDevice); }, kWaitMs))
        << "the user still holds Alt: it is down again";
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.typed.size() >= 4; }, kWaitMs)) << window.typed.toStdString();
    EXPECT_EQ(window.typed, QStringLiteral("Hi x"));
    constexpr quint32 kMod1 = 1u << 3;
    for (const quint32 state : std::as_const(window.pressedNativeModifiers))
        EXPECT_EQ(state & kMod1, 0u) << "a typed key arrived with Alt";
    QTest::qWait(300); // past the check made after a restore
    EXPECT_EQ(m_calls, (std::vector<std::string>{"down"})) << "neither cancelled nor ended by the typing";

    ASSERT_TRUE(xdotool({"keyup", "Alt_L"}));
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(m_calls, (std::vector<std::string>{"down", "up"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return synthesizer->heldModifierFlags() == 0; }, kWaitMs)) << "Alt left stuck";
    EXPECT_EQ(m_record.pendingCount(), 0u) << "the tap saw and consumed the program's own events";
}

// Without a listener nobody knows whether the user still holds the key: it is not pressed again,
// so nothing can be left stuck.
TEST_F(HotkeyListenerDesktop, OwnTypingWithoutAListenerLiftsAHeldModifierAndLeavesItUp)
{
    auto synthesizer = XTestKeyboardSynthesizer::create(m_record);
    ASSERT_TRUE(synthesizer);
    ASSERT_TRUE(xdotool({"keydown", "Control_L"}));
    ASSERT_EQ(synthesizer->heldModifierFlags() & keyflags::kControl, keyflags::kControl);
    ASSERT_TRUE(QCoro::waitFor(synthesizer->postText(QStringLiteral("a"), kSyntheticEventTag)));
    EXPECT_EQ(synthesizer->heldModifierFlags(), 0u);
    ASSERT_TRUE(xdotool({"keyup", "Control_L"}));
    EXPECT_EQ(synthesizer->heldModifierFlags(), 0u);
}

} // namespace
