// Which key of the user's own layout types a character: Cyrillic, Greek and Polish letters and
// punctuation through the keys of the group in force, at every level the layout gives them, with
// Caps Lock and excluded (bound for the time being) keys taken into account.
#include "platform/linux/XkbKeyStrokes.h"

#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace talvenor;

namespace {

// evdev key codes of a pc105 keyboard.
namespace evdev {
constexpr std::uint8_t kTwo = 11, kTab = 23, kW = 25, kReturn = 36, kA = 38, kL = 46, kSemicolon = 47, kApostrophe = 48,
                       kLeftShift = 50, kV = 55, kPeriod = 60, kSlash = 61, kRightShift = 62,
                       kLevelThree = 92; // the keymap's own level three key, beside the right Alt one
} // namespace evdev
constexpr std::uint32_t kLockMask = 1u << 1; // Caps Lock's real modifier

struct StrokesKeymapDeleter {
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};
struct StrokesContextDeleter {
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};

std::unique_ptr<xkb_keymap, StrokesKeymapDeleter> keymapOf(const char *layouts)
{
    std::unique_ptr<xkb_context, StrokesContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    const xkb_rule_names names{"evdev", "pc105", layouts, "", "grp:alt_shift_toggle"};
    return std::unique_ptr<xkb_keymap, StrokesKeymapDeleter>(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

struct StrokeCase {
    const char *name;
    const char *layouts;
    XkbKeyboardState state;
    char32_t character;
    std::optional<LayoutKeyStroke> stroke;
};

std::ostream &operator<<(std::ostream &out, const StrokeCase &c) { return out << c.name; }

class Strokes : public ::testing::TestWithParam<StrokeCase> {};

TEST_P(Strokes, TypeTheCharacterWithTheLayoutsOwnKeys)
{
    const StrokeCase &c = GetParam();
    const auto keymap = keymapOf(c.layouts);
    ASSERT_TRUE(keymap);
    const XkbKeyStrokes strokes(keymap.get(), c.state, {});
    const std::optional<LayoutKeyStroke> stroke = strokes.strokeFor(c.character);
    ASSERT_EQ(stroke.has_value(), c.stroke.has_value());
    if (stroke) {
        EXPECT_EQ(int(stroke->keyCode), int(c.stroke->keyCode));
        EXPECT_EQ(stroke->modifierKeys, c.stroke->modifierKeys);
    }
}

const XkbKeyboardState kFirstGroup{};
const XkbKeyboardState kSecondGroup{.lockedGroup = 1};

INSTANTIATE_TEST_SUITE_P(
    XkbKeyStrokes, Strokes,
    ::testing::Values(
        // The second group in force: Russian letters and the punctuation of its own keys.
        StrokeCase{"russian_letter", "us,ru", kSecondGroup, U'ф', LayoutKeyStroke{evdev::kA, {}}},
        StrokeCase{"russian_capital", "us,ru", kSecondGroup, U'Ж', LayoutKeyStroke{evdev::kSemicolon, {evdev::kLeftShift}}},
        StrokeCase{"russian_period_on_the_slash_key", "us,ru", kSecondGroup, U'.', LayoutKeyStroke{evdev::kSlash, {}}},
        StrokeCase{"russian_comma", "us,ru", kSecondGroup, U',', LayoutKeyStroke{evdev::kSlash, {evdev::kLeftShift}}},
        StrokeCase{"russian_quote_on_shift_two", "us,ru", kSecondGroup, U'"', LayoutKeyStroke{evdev::kTwo, {evdev::kLeftShift}}},
        StrokeCase{"latin_not_in_the_russian_group", "us,ru", kSecondGroup, U'a', std::nullopt},
        // The first group of the same keymap.
        StrokeCase{"latin_letter", "us,ru", kFirstGroup, U'a', LayoutKeyStroke{evdev::kA, {}}},
        StrokeCase{"latin_period", "us,ru", kFirstGroup, U'.', LayoutKeyStroke{evdev::kPeriod, {}}},
        StrokeCase{"latin_quote", "us,ru", kFirstGroup, U'"', LayoutKeyStroke{evdev::kApostrophe, {evdev::kLeftShift}}},
        StrokeCase{"cyrillic_not_in_the_latin_group", "us,ru", kFirstGroup, U'ф', std::nullopt},
        StrokeCase{"greek_letter", "gr", kFirstGroup, U'α', LayoutKeyStroke{evdev::kA, {}}},
        StrokeCase{"greek_final_sigma", "gr", kFirstGroup, U'ς', LayoutKeyStroke{evdev::kW, {}}},
        StrokeCase{"greek_capital_omega", "gr", kFirstGroup, U'Ω', LayoutKeyStroke{evdev::kV, {evdev::kLeftShift}}},
        // Polish letters at the third and fourth level.
        StrokeCase{"polish_level_three", "pl", kFirstGroup, U'ą', LayoutKeyStroke{evdev::kA, {evdev::kLevelThree}}},
        StrokeCase{"polish_level_four", "pl", kFirstGroup, U'Ą', LayoutKeyStroke{evdev::kA, {evdev::kLevelThree, evdev::kLeftShift}}},
        StrokeCase{"polish_l_with_stroke", "pl", kFirstGroup, U'ł', LayoutKeyStroke{evdev::kL, {evdev::kLevelThree}}},
        // Caps Lock on: Shift gives the small letter, the plain key the capital; digits are as ever.
        StrokeCase{"caps_lock_small", "us", XkbKeyboardState{.lockedModifiers = kLockMask}, U'a',
                   LayoutKeyStroke{evdev::kA, {evdev::kLeftShift}}},
        StrokeCase{"caps_lock_capital", "us", XkbKeyboardState{.lockedModifiers = kLockMask}, U'A',
                   LayoutKeyStroke{evdev::kA, {}}},
        StrokeCase{"line_break_is_return", "us", kFirstGroup, U'\n', LayoutKeyStroke{evdev::kReturn, {}}},
        StrokeCase{"tab", "us", kFirstGroup, U'\t', LayoutKeyStroke{evdev::kTab, {}}},
        StrokeCase{"backspace_is_not_typed", "us", kFirstGroup, U'\b', std::nullopt},
        StrokeCase{"chinese_has_no_key", "us,ru", kSecondGroup, U'中', std::nullopt}),
    [](const ::testing::TestParamInfo<StrokeCase> &info) { return std::string(info.param.name); });

TEST(XkbKeyStrokes, AKeyBoundForTheTimeBeingIsNoKeyOfTheLayout)
{
    const auto keymap = keymapOf("us");
    ASSERT_TRUE(keymap);
    EXPECT_FALSE(XkbKeyStrokes(keymap.get(), {}, {evdev::kA}).strokeFor(U'a'));
    EXPECT_EQ(XkbKeyStrokes(keymap.get(), {}, {evdev::kLeftShift}).strokeFor(U'A'), (LayoutKeyStroke{evdev::kA, {evdev::kRightShift}}))
        << "the other Shift key is pressed for a capital";
}

} // namespace
