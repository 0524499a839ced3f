/*
 * Checks the steps from platform key input to the program's key events: X11 keycodes become key
 * codes, modifier presses become flag words, and the program's own posted keys are told from the
 * user's by a tag or by a record of what was posted. The tests call these parts directly with key
 * numbers, and a manual clock stands in for time, so nothing waits. The last test sends Qt key
 * events to a window and compares the key events that the monitor emits.
 */
#include "platform/KeyEvent.h"
#include "platform/ModifierFlagState.h"
#include "platform/RawKeyEventReader.h"
#include "platform/SyntheticEventTag.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/QtLocalKeyEventMonitor.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSet>
#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// Both columns must be free of duplicates, because a repeated code would make one direction of the
// lookup ambiguous and break the round trip for one of its pairs.
TEST(X11KeyCodes, OneTableBothWays)
{
    QSet<std::uint32_t> x11Codes;
    QSet<std::uint16_t> keyCodes;
    for (auto pair = x11keycodes::begin(); pair != x11keycodes::end(); ++pair) {
        EXPECT_FALSE(x11Codes.contains(pair->x11KeyCode)) << pair->x11KeyCode;
        EXPECT_FALSE(keyCodes.contains(pair->keyCode)) << pair->keyCode;
        x11Codes.insert(pair->x11KeyCode);
        keyCodes.insert(pair->keyCode);
        EXPECT_EQ(x11keycodes::toKeyCode(pair->x11KeyCode), pair->keyCode);
        EXPECT_EQ(x11keycodes::toX11KeyCode(pair->keyCode), pair->x11KeyCode);
    }
    // Keys named by the hotkey settings, at their evdev positions (+8).
    const std::pair<std::uint32_t, std::uint16_t> named[] = {
        {64, 58},  // Alt_L: left option
        {108, 61}, // Alt_R: right option
        {133, 55}, // Super_L: left command
        {134, 54}, // Super_R: right command
        {37, 59},  {105, 62}, {50, 56}, {62, 60}, {66, 57},
        {45, 40},  // K
        {38, 0},   // A
        {36, 36}, {23, 48}, {65, 49}, {22, 51}, {9, 53}, {67, 122}, {96, 111},
        {113, 123}, {114, 124}, {116, 125}, {111, 126}, {119, 117},
    };
    // For example, K is evdev code 37, so X11 reports 37 + 8 = 45, which must come out as key code
    // 40.
    for (const auto &[x11, keyCode] : named)
        EXPECT_EQ(x11keycodes::toKeyCode(x11), keyCode) << x11;
    // A missing counterpart has to be an empty optional and not 0, since 0 is the valid key code
    // of A.
    EXPECT_EQ(x11keycodes::toKeyCode(8), std::nullopt) << "a spare keycode has no counterpart";
    EXPECT_EQ(x11keycodes::toX11KeyCode(keycodes::kFunction), std::nullopt) << "Fn never has a fixed keycode";
}

TEST(ModifierFlagState, PressesAndReleasesGiveDeviceAndClassBits)
{
    // One state object runs through the whole test, so the order of the calls matters. With 58 and
    // 61 both down, releasing 58 clears only the left device bit; the option class bit goes when
    // 61 is released too.
    ModifierFlagState state;
    EXPECT_TRUE(state.apply(58, true));
    EXPECT_EQ(state.flags(), keyflags::kOption | keyflags::kLeftOptionDevice);
    EXPECT_TRUE(state.apply(61, true));
    EXPECT_TRUE(state.apply(58, false));
    EXPECT_EQ(state.flags(), keyflags::kOption | keyflags::kRightOptionDevice) << "the other side keeps the class";
    EXPECT_TRUE(state.apply(62, true));
    EXPECT_EQ(state.flags(), keyflags::kOption | keyflags::kRightOptionDevice | keyflags::kControl | keyflags::kRightControlDevice);
    state.apply(61, false);
    state.apply(62, false);
    EXPECT_EQ(state.flags(), 0u);

    // The return value tells whether the key is a modifier, not whether the flags changed:
    // releasing Caps Lock below returns true and leaves the flags as they were.
    EXPECT_FALSE(state.apply(40, true)) << "K is not a modifier";
    EXPECT_TRUE(state.apply(57, true));
    EXPECT_TRUE(state.apply(57, false));
    EXPECT_EQ(state.flags(), keyflags::kAlphaShift) << "Caps Lock toggles on press";
    // The second press clears the lock bit at once, without waiting for a release.
    state.apply(57, true);
    EXPECT_EQ(state.flags(), 0u);
    // Fn has a class bit but no device bit, unlike the modifiers that exist on two sides.
    EXPECT_TRUE(state.apply(63, true));
    EXPECT_EQ(state.flags(), keyflags::kFunction);
    state.apply(63, false);
    EXPECT_EQ(state.flags(), 0u);
}

// The flags a raw tap reports are the user's alone: the program's own keys (tagged) pass with
// their tag and never change them, whatever the user holds meanwhile.
struct RawKeyStep {
    // The first three fields are the input of a step; type and flags are what the reader must
    // report for it. The flags already include the step's own effect, so a user's Alt press
    // carries the Alt bits and its release does not.
    std::uint16_t keyCode;
    bool isPress;
    bool isOwn;
    KeyEventType type;
    std::uint64_t flags;
};

struct RawKeyCase {
    // Used as the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    std::vector<RawKeyStep> steps;
};

class RawKeyEvents : public ::testing::TestWithParam<RawKeyCase> {};

TEST_P(RawKeyEvents, CarryTheUsersModifiersOnly)
{
    // The reader is shared by all steps of a case because it remembers the held modifiers; a new
    // one for each step would lose them.
    RawKeyEventReader reader;
    int index = 0;
    for (const RawKeyStep &step : GetParam().steps) {
        const std::uint32_t tag = step.isOwn ? kSyntheticEventTag : 0;
        const KeyEvent event = reader.read(step.keyCode, step.isPress, tag);
        EXPECT_EQ(event, (KeyEvent{step.type, step.keyCode, step.flags, tag})) << "step " << index;
        ++index;
    }
}

constexpr std::uint64_t kLeftAlt = keyflags::kOption | keyflags::kLeftOptionDevice;
constexpr std::uint64_t kLeftShift = keyflags::kShift | keyflags::kLeftShiftDevice;
using enum KeyEventType;

// In the first case the program presses Shift (56) while the user holds Alt: the event is still
// FlagsChanged, but its flags stay at kLeftAlt through the typed letter and the Shift release. The
// third case shows the reverse, where the program's release of 58 leaves the user's Alt set for
// the following K. The last case sends the same Shift key untagged and its bits do appear, so the
// tag decides and not the key.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawKeyEvents,
    ::testing::Values(
        RawKeyCase{"own_capital_typed_while_the_user_holds_alt",
                   {{58, true, false, FlagsChanged, kLeftAlt},
                    {56, true, true, FlagsChanged, kLeftAlt},
                    {0, true, true, KeyDown, kLeftAlt},
                    {0, false, true, KeyUp, kLeftAlt},
                    {56, false, true, FlagsChanged, kLeftAlt},
                    {58, false, false, FlagsChanged, 0}}},
        RawKeyCase{"own_shift_never_reaches_the_users_next_key",
                   {{56, true, true, FlagsChanged, 0}, {40, true, false, KeyDown, 0}, {40, false, false, KeyUp, 0}}},
        RawKeyCase{"own_release_of_a_held_modifier_keeps_it_held",
                   {{58, true, false, FlagsChanged, kLeftAlt}, {58, false, true, FlagsChanged, kLeftAlt},
                    {40, true, false, KeyDown, kLeftAlt}}},
        RawKeyCase{"own_caps_lock_does_not_toggle_the_users_lock",
                   {{57, true, true, FlagsChanged, 0}, {57, false, true, FlagsChanged, 0}, {0, true, false, KeyDown, 0}}},
        RawKeyCase{"the_users_shift_counts_as_before",
                   {{56, true, false, FlagsChanged, kLeftShift}, {0, true, false, KeyDown, kLeftShift},
                    {56, false, false, FlagsChanged, 0}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SyntheticKeyEventRecord, MatchesInOrderByKeyAndDirection)
{
    talvenor::testing::ManualClock clock;
    SyntheticKeyEventRecord record(clock);
    // The arguments are key, direction and the value to hand back. The release is asked for first
    // and yields 2 although 1 is older; passing over an entry does not discard it, so the presses
    // then yield 1 and 3 in posting order.
    record.recordPosted(45, true, 1);
    record.recordPosted(45, false, 2);
    record.recordPosted(45, true, 3);
    EXPECT_EQ(record.takeMatch(45, false), 2u);
    EXPECT_EQ(record.takeMatch(45, true), 1u);
    // Zero means that nothing matched, so it cannot serve as a value that callers need to
    // recognise.
    EXPECT_EQ(record.takeMatch(46, true), 0u) << "another key is the user's";
    EXPECT_EQ(record.takeMatch(45, true), 3u);
    EXPECT_EQ(record.takeMatch(45, true), 0u) << "each posted event is matched once";
}

TEST(SyntheticKeyEventRecord, UnseenEntriesExpire)
{
    talvenor::testing::ManualClock clock;
    SyntheticKeyEventRecord record(clock);
    record.recordPosted(45, true, 7);
    clock.advance(SyntheticKeyEventRecord::kLifetime);
    record.recordPosted(46, true, 8);
    // Now the entry for 45 is one millisecond past its lifetime, while the one for 46 is only one
    // millisecond old. The final count of zero shows that the expired entry was removed, not
    // merely skipped.
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(record.takeMatch(45, true), 0u);
    EXPECT_EQ(record.takeMatch(46, true), 8u);
    EXPECT_EQ(record.pendingCount(), 0u);
}

TEST(SyntheticKeyEventRecord, AWholeWriteIsHeldHoweverLongItTakes)
{
    // 1000 characters typed over 3 s, seen by the tap only after the typing ended.
    talvenor::testing::ManualClock clock;
    SyntheticKeyEventRecord record(clock);
    {
        // While this scope lives, its entries must not expire. The inner braces end it before the
        // matching starts; the first entry is then 3.1 s old (1000 steps of 3 ms plus 100 ms) and
        // still has to be there.
        const SyntheticKeyEventRecord::WriteScope write(record);
        for (int key = 0; key < 1000; ++key) {
            record.recordPosted(std::uint32_t(10 + key % 50), true, 9);
            record.recordPosted(std::uint32_t(10 + key % 50), false, 9);
            clock.advance(std::chrono::milliseconds(3));
        }
    }
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(record.pendingCount(), 2000u);
    // The codes cycle through 10 to 59, so each is pending 20 times in each direction and every
    // call must use up exactly one entry. ASSERT stops at the first mismatch instead of reporting
    // up to 2000.
    for (int key = 0; key < 1000; ++key) {
        ASSERT_EQ(record.takeMatch(std::uint32_t(10 + key % 50), true), 9u) << key;
        ASSERT_EQ(record.takeMatch(std::uint32_t(10 + key % 50), false), 9u) << key;
    }
    // Once the write is over, what the tap never saw expires as before.
    record.recordPosted(45, true, 7);
    // This entry was posted outside a write scope, so the ordinary lifetime applies to it again.
    clock.advance(SyntheticKeyEventRecord::kLifetime + std::chrono::milliseconds(1));
    EXPECT_EQ(record.takeMatch(45, true), 0u);
}

TEST(XkbKeyboardLayout, CharactersFollowTheLayout)
{
    const auto us = XkbKeyboardLayout::createFromNames(QStringLiteral("us"));
    const auto german = XkbKeyboardLayout::createFromNames(QStringLiteral("de"));
    ASSERT_TRUE(us && german);
    // Key codes name positions, not letters: position 16 types y on the US layout and z on the
    // German one.
    constexpr std::uint16_t kKeyY = 16, kKeyZ = 6, kSemicolon = 41;
    EXPECT_EQ(us->keyCharacter(kKeyY), "y");
    EXPECT_EQ(german->keyCharacter(kKeyY), "z");
    EXPECT_EQ(german->keyCharacter(kKeyZ), "y");
    EXPECT_EQ(german->keyCharacter(kSemicolon), "ö");
    EXPECT_EQ(us->keyCharacter(36), "") << "Return types a control character: no label";
    EXPECT_EQ(us->keyCharacter(keycodes::kLeftOption), "");
    // An unknown layout name gives an empty result and no fallback, so callers must test it before
    // use.
    EXPECT_FALSE(XkbKeyboardLayout::createFromNames(QStringLiteral("no-such-layout")));
    // The standard keymap names an Fn key only beyond the key codes X11 delivers.
    EXPECT_FALSE(us->hasFnKey());
}

TEST(QtLocalKeyEventMonitor, TranslatesTheKeysOfTheProgramsOwnWindows)
{
    // The mask picks the event types to report. Letting go of Alt still arrives, because modifier
    // releases are FlagsChanged and not KeyUp.
    QtLocalKeyEventMonitor monitor(0x200140A); // no key ups
    QSignalSpy events(&monitor, &KeyEventMonitor::eventReceived);
    QWindow window;
    const auto send = [&](QEvent::Type type, int key, quint32 x11KeyCode) {
        // Qt's own modifiers and the native ones are left empty, so the option flag expected on K
        // can only come from the monitor remembering the earlier Alt press.
        QKeyEvent event(type, key, Qt::NoModifier, x11KeyCode, 0, 0);
        QCoreApplication::sendEvent(&window, &event);
    };
    send(QEvent::KeyPress, Qt::Key_Alt, 64);
    send(QEvent::KeyPress, Qt::Key_K, 45);
    send(QEvent::KeyRelease, Qt::Key_K, 45);
    send(QEvent::KeyPress, Qt::Key_F35, 8); // no counterpart
    send(QEvent::KeyRelease, Qt::Key_Alt, 64);

    const std::uint64_t leftOption = keyflags::kOption | keyflags::kLeftOptionDevice;
    const std::vector<KeyEvent> expected{{KeyEventType::FlagsChanged, 58, leftOption, 0},
                                         {KeyEventType::KeyDown, 40, leftOption, 0},
                                         {KeyEventType::FlagsChanged, 58, 0, 0}};
    // Five events go in and three come out: the release of K is masked and keycode 8 has no key
    // code. ASSERT keeps the loop below from indexing past the recorded signals.
    ASSERT_EQ(events.count(), int(expected.size()));
    for (std::size_t index = 0; index < expected.size(); ++index)
        EXPECT_EQ(events.at(int(index)).at(0).value<KeyEvent>(), expected[index]) << index;
}

} // namespace
