/*
 * Checks how a hotkey is drawn as keycaps and how they react while it is held. A configuration is
 * split into caps, which are then grouped for layout, identified and given spoken labels; these
 * are plain functions whose whole results are compared. The feedback object, by contrast, keeps
 * state: a down event stores the held configuration, and a release or use as a modifier clears it
 * together with the installed monitor. Character labels come from the shared US layout, spoken
 * ones from the language manager that the test environment installs.
 */
#include "HotkeyTestSupport.h"

#include "core/LanguageManager.h"
#include "hotkey/HotkeyConfig.h"
#include "hotkey/HotkeyKeycap.h"
#include "hotkey/HotkeyKeycapFeedback.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using Kind = HotkeyKeycap::Kind;
using Side = HotkeyKeycap::Side;

// A lone modifier keeps its side and key code in its cap, while modifiers in a combination lose
// both. Either mask can supply a combination's modifier: with flags 0 and device mask 0x40 an
// option cap still appears. A key without a printable label falls back to its number, as in Key57.
TEST(Keycaps, DecompositionOfEachKindOfHotkey)
{
    const KeyboardLayout &us = usLayout();
    EXPECT_EQ(HotkeyConfig::keycaps(HotkeyConfig::defaultConfig(), us),
              (std::vector<HotkeyKeycap>{{Kind::option, Side::left, 58, "Alt"}}));
    // The values are key code, modifier flags, device mask, Fn flag, modifier-only flag and
    // display string.
    EXPECT_EQ(HotkeyConfig::keycaps(HotkeyConfig{62, 0, 0x2000, false, true, {}}, us),
              (std::vector<HotkeyKeycap>{{Kind::control, Side::right, 62, "Ctrl"}}));
    EXPECT_EQ(HotkeyConfig::keycaps(HotkeyConfig::fnPreset(), us),
              (std::vector<HotkeyKeycap>{{Kind::function, std::nullopt, std::nullopt, "fn"}}));
    // Modifiers in the fixed order, whatever order the bits suggest, then the key.
    EXPECT_EQ(HotkeyConfig::keycaps(HotkeyConfig{kKeyK, keyflags::kCommand | keyflags::kShift, 0, false, false, {}}, us),
              (std::vector<HotkeyKeycap>{modifierKeycap(Kind::shift), modifierKeycap(Kind::command),
                                         {Kind::character, std::nullopt, kKeyK, "K"}}));
    // A side recorded in the device mask is not drawn for a combination.
    EXPECT_EQ(HotkeyConfig::keycaps(HotkeyConfig{kKeyK, 0, 0x40, false, false, {}}, us),
              (std::vector<HotkeyKeycap>{modifierKeycap(Kind::option), {Kind::character, std::nullopt, kKeyK, "K"}}));
    // A modifier-only value on a key that is not a modifier is drawn as a combination.
    EXPECT_EQ(HotkeyConfig::keycaps(HotkeyConfig{57, keyflags::kControl, 0, false, true, {}}, us),
              (std::vector<HotkeyKeycap>{modifierKeycap(Kind::control), {Kind::character, std::nullopt, 57, "Key57"}}));
}

TEST(Keycaps, SpaceKeyAndLayoutGroups)
{
    const auto keycaps = HotkeyConfig::keycaps(HotkeyConfig{49, keyflags::kControl, 0, false, false, {}}, usLayout());
    const HotkeyKeycap space{Kind::space, std::nullopt, 49, "Space"};
    ASSERT_EQ(keycaps, (std::vector<HotkeyKeycap>{modifierKeycap(Kind::control), space}));
    // Space gets a group to itself, even next to another space, and an empty list gives no groups
    // rather than one empty group.
    EXPECT_EQ(HotkeyKeycap::layoutGroups(keycaps),
              (std::vector<std::vector<HotkeyKeycap>>{{modifierKeycap(Kind::control)}, {space}}));
    EXPECT_EQ(HotkeyKeycap::layoutGroups({space, space}), (std::vector<std::vector<HotkeyKeycap>>{{space}, {space}}));
    EXPECT_TRUE(HotkeyKeycap::layoutGroups({}).empty());
}

TEST(Keycaps, HeldModifiersKeepTheirSideOnlyAlone)
{
    EXPECT_EQ(HotkeyKeycap::heldModifierKeycaps({58}), (std::vector<HotkeyKeycap>{{Kind::option, Side::left, 58, "Alt"}}));
    // Both option keys together merge into one cap, which can no longer name a side or a key code.
    EXPECT_EQ(HotkeyKeycap::heldModifierKeycaps({58, 61}), (std::vector<HotkeyKeycap>{modifierKeycap(Kind::option)}));
    // The result has a fixed order, control before command here, and Caps Lock (57) is left out.
    // Held alone it gives an empty list.
    EXPECT_EQ(HotkeyKeycap::heldModifierKeycaps({55, 59, 57}),
              (std::vector<HotkeyKeycap>{modifierKeycap(Kind::control), modifierKeycap(Kind::command)}));
    EXPECT_TRUE(HotkeyKeycap::heldModifierKeycaps({57}).empty());
    EXPECT_TRUE(HotkeyKeycap::heldModifierKeycaps({}).empty());
}

TEST(Keycaps, ModifierKeycapTable)
{
    const std::tuple<std::uint16_t, Kind, Side> table[] = {
        {54, Kind::command, Side::right}, {55, Kind::command, Side::left}, {56, Kind::shift, Side::left},
        {58, Kind::option, Side::left},   {59, Kind::control, Side::left}, {60, Kind::shift, Side::right},
        {61, Kind::option, Side::right},  {62, Kind::control, Side::right}};
    for (const auto &[keyCode, kind, side] : table)
        EXPECT_EQ(HotkeyKeycap::modifierKeycap(keyCode), (HotkeyKeycap{kind, side, keyCode, HotkeyKeycap::keyName(kind)}));
    // Caps Lock and Fn change the flags but have no entry in this table, so callers must be ready
    // for an empty optional.
    EXPECT_EQ(HotkeyKeycap::modifierKeycap(57), std::nullopt);
    EXPECT_EQ(HotkeyKeycap::modifierKeycap(63), std::nullopt);
}

TEST(Keycaps, IdentitiesAndRawValues)
{
    // An identity is kind, side and key code joined by hyphens; a missing side reads "any" and a
    // missing key code reads "modifier".
    EXPECT_EQ(HotkeyKeycap::modifierKeycap(55)->identity(), "command-left-55");
    EXPECT_EQ(modifierKeycap(Kind::control).identity(), "control-any-modifier");
    EXPECT_EQ((HotkeyKeycap{Kind::character, std::nullopt, 40, "K"}).identity(), "character-any-40");
    // The kinds are listed by hand, so a new one is covered here only once it is added to the
    // list.
    for (Kind kind : {Kind::control, Kind::option, Kind::shift, Kind::command, Kind::function, Kind::character, Kind::space})
        EXPECT_EQ(HotkeyKeycap::kindFromRawValue(HotkeyKeycap::rawValue(kind)), kind);
    for (Side side : {Side::left, Side::right})
        EXPECT_EQ(HotkeyKeycap::sideFromRawValue(HotkeyKeycap::rawValue(side)), side);
    EXPECT_EQ(HotkeyKeycap::rawValue(Kind::function), "function");
    // The label "fn" and the raw value "function" are not interchangeable: only the latter can be
    // read back.
    EXPECT_EQ(HotkeyKeycap::kindFromRawValue(QStringLiteral("fn")), std::nullopt);
}

TEST(Keycaps, AccessibilityLabels)
{
    // The shared manager exists only between the environment's SetUp and TearDown, so this must
    // not be dereferenced during static initialisation.
    const LanguageManager &language = *LanguageManager::shared();
    EXPECT_EQ(HotkeyKeycap::accessibilityLabel(*HotkeyKeycap::modifierKeycap(58), language), "Left Alt");
    EXPECT_EQ(HotkeyKeycap::accessibilityLabel(*HotkeyKeycap::modifierKeycap(62), language), "Right Ctrl");
    EXPECT_EQ(HotkeyKeycap::accessibilityLabel({Kind::space, std::nullopt, 49, "Space"}, language), "Space");
    EXPECT_EQ(HotkeyKeycap::accessibilityLabel(modifierKeycap(Kind::shift), language), "Shift");
    EXPECT_EQ(HotkeyKeycap::accessibilityLabel(modifierKeycap(Kind::command), language), "Super");
}

// GoogleTest builds a new fixture for each test, so the feedback starts without a held hotkey or a
// monitor.
class KeycapFeedback : public ::testing::Test {
protected:
    // A stand-in for the recorder's release monitor; the test watches it being removed.
    QPointer<QObject> installMonitor()
    {
        auto monitor = std::make_unique<QObject>();
        // The watching pointer must be taken before the move empties the unique_ptr. It turns null
        // by itself when the object is destroyed.
        QPointer<QObject> watched(monitor.get());
        m_feedback.setCaptureReleaseMonitor(std::move(monitor));
        return watched;
    }
    // Objects given to deleteLater die only when their posted event is delivered, and no event
    // loop runs here to do that.
    static void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    HotkeyKeycapFeedback m_feedback;
    const HotkeyConfig m_commandK{kKeyK, keyflags::kCommand, 0, false, false, QStringLiteral("Super+K")};
};

TEST_F(KeycapFeedback, DownShowsOnlyAUsableHotkey)
{
    QSignalSpy changes(&m_feedback, &HotkeyKeycapFeedback::stateChanged);
    // Key 54 on its own is not accepted as a hotkey, so nothing is shown and no change is
    // signalled.
    m_feedback.update(RecordingHotkeyPhysicalEvent::down, HotkeyConfig{54, 0, 0x10, false, true, {}});
    EXPECT_EQ(m_feedback.state().heldConfig, std::nullopt);
    EXPECT_EQ(changes.count(), 0);

    m_feedback.update(RecordingHotkeyPhysicalEvent::down, m_commandK);
    EXPECT_EQ(m_feedback.state().heldConfig, m_commandK);
    EXPECT_EQ(changes.count(), 1);

    const QPointer<QObject> monitor = installMonitor();
    // The hotkey turned out to be part of a longer combination, so the display is cleared. The
    // feedback gives up its monitor at once, but the object itself may live until deferred deletes
    // run, hence the separate check afterwards.
    m_feedback.update(RecordingHotkeyPhysicalEvent::usedAsModifier, m_commandK);
    EXPECT_EQ(m_feedback.state().heldConfig, std::nullopt);
    EXPECT_FALSE(m_feedback.hasCaptureReleaseMonitor());
    runDeferredDeletes();
    EXPECT_TRUE(monitor.isNull());
}

TEST_F(KeycapFeedback, RecordedCombinationReleasedByItsKey)
{
    m_feedback.update(RecordingHotkeyPhysicalEvent::down, m_commandK);
    installMonitor();
    m_feedback.handleCaptureRelease(keyDown(kKeyK, kLeftCommandHeld)); // auto-repeat keeps it
    EXPECT_TRUE(m_feedback.state().heldConfig.has_value());
    EXPECT_TRUE(m_feedback.hasCaptureReleaseMonitor());
    // The flags still show Command down, so letting go of the main key is enough to end the hold.
    m_feedback.handleCaptureRelease(keyUp(kKeyK, kLeftCommandHeld));
    EXPECT_EQ(m_feedback.state().heldConfig, std::nullopt);
    EXPECT_FALSE(m_feedback.hasCaptureReleaseMonitor());
}

TEST_F(KeycapFeedback, RecordedCombinationReleasedByItsModifierFirst)
{
    m_feedback.update(RecordingHotkeyPhysicalEvent::down, m_commandK);
    installMonitor();
    // No key up for K has arrived; losing the Command bit ends the hold by itself.
    m_feedback.handleCaptureRelease(flagsChanged(55, 0));
    EXPECT_EQ(m_feedback.state().heldConfig, std::nullopt);
    EXPECT_FALSE(m_feedback.hasCaptureReleaseMonitor());
}

TEST(KeycapPressState, ReleaseRulesPerKind)
{
    struct Case {
        const char *name;
        HotkeyConfig config;
        std::uint16_t keyCode;
        bool isKeyUp;
        // These are the flags after the event, so a released modifier is already missing from
        // them.
        std::uint64_t flags;
        bool stillHeld;
    };
    const HotkeyConfig commandK{kKeyK, keyflags::kCommand, 0, false, false, {}};
    // Fn and a lone modifier tolerate extra modifiers: left Alt stays held when Shift joins. A
    // combination does not, so Command+K ends as soon as Shift is added. When left Alt is released
    // with right Alt still down, the option class bit remains set, and only the missing left
    // device bit reveals the release.
    const Case cases[] = {
        {"fn_held", HotkeyConfig::fnPreset(), 63, false, keyflags::kFunction | keyflags::kShift, true},
        {"fn_released", HotkeyConfig::fnPreset(), 63, false, 0, false},
        {"left_option_held", HotkeyConfig::defaultConfig(), 56, false, kLeftOptionHeld | kLeftShiftHeld, true},
        {"left_option_released_right_still_held", HotkeyConfig::defaultConfig(), 58, false, kRightOptionHeld, false},
        {"combination_key_up", commandK, kKeyK, true, kLeftCommandHeld, false},
        {"combination_other_key_up", commandK, kKeyA, true, kLeftCommandHeld, true},
        {"combination_shift_added", commandK, 56, false, kLeftCommandHeld | kLeftShiftHeld, false},
    };
    for (const Case &entry : cases) {
        HotkeyKeycapPressState state{entry.config};
        state.applyKeyEvent(entry.keyCode, entry.isKeyUp, entry.flags);
        EXPECT_EQ(state.heldConfig.has_value(), entry.stillHeld) << entry.name;
    }
    // With no hotkey held, a key event must leave the state empty.
    HotkeyKeycapPressState nothing;
    nothing.applyKeyEvent(kKeyK, true, 0);
    EXPECT_EQ(nothing.heldConfig, std::nullopt);
}

} // namespace
