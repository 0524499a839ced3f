/*
 * Pins down how a hotkey configuration is judged, cleaned up, labelled and stored, and how a
 * modifier key used alone is followed through its presses. Validation and the tracker run from
 * tables whose entries carry their own test name, and the other groups state their expectations
 * directly. Labels are checked against a US layout and against one that types nothing. The storage
 * tests write through a real preference store in a temporary folder, both by way of save() and
 * with raw JSON.
 */
#include "HotkeyTestSupport.h"

#include "hotkey/HotkeyConfig.h"
#include "hotkey/HotkeyConfigurationPolicy.h"
#include "hotkey/HotkeyPreferenceKeys.h"
#include "hotkey/ModifierOnlyHotkeyTracker.h"
#include "platform/PreferenceStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;
using Issue = HotkeyConfigurationPolicy::Issue;

namespace {

// Yields no character for any key, which forces the numeric fallback labels.
class EmptyLayout final : public KeyboardLayout {
public:
    QString keyCharacter(std::uint16_t) const override { return {}; }
};

// Builds an ordinary key with modifiers. The label "shown" is a marker: a test can tell whether it
// was kept or rebuilt.
HotkeyConfig combination(std::uint16_t keyCode, std::uint64_t flags, std::uint64_t deviceMask = 0)
{
    return HotkeyConfig{keyCode, flags, deviceMask, false, false, QStringLiteral("shown")};
}

// Takes the device mask before the class flags, the other way round from combination(), because
// most modifier-only cases need just the device bit.
HotkeyConfig modifierOnly(std::uint16_t keyCode, std::uint64_t deviceMask, std::uint64_t flags = 0)
{
    return HotkeyConfig{keyCode, flags, deviceMask, false, true, QStringLiteral("shown")};
}

// Fn configurations use 0xFFFF as their key code, which is also the largest value the field can
// hold.
HotkeyConfig fn(std::uint64_t flags, std::uint64_t deviceMask)
{
    return HotkeyConfig{0xFFFF, flags, deviceMask, true, false, QStringLiteral("FN")};
}

// An empty `expected` means that the configuration is usable. The name becomes part of the test's
// name, so it must be unique and consist of letters, digits and underscores.
struct ValidationCase {
    const char *name;
    HotkeyConfig config;
    std::optional<Issue> expected;
};

class Validation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(Validation, IssueFollowsTheRules)
{
    EXPECT_EQ(HotkeyConfigurationPolicy::issue(GetParam().config), GetParam().expected);
}

// Fn must stand alone, though Caps Lock and function bits do not count against it, and it is
// judged as Fn even when also marked modifier-only. A lone Option key passes with or without its
// device bit, but a trace of a second modifier spoils it: 0x22 is Left Option's 0x20 plus Left
// Shift's 0x02. Right Command alone is refused. An ordinary key needs a modifier, for which a
// device bit is enough: letter A with no flags and 0x10 passes. Caps Lock, key 57, counts as an
// ordinary key in a combination.
INSTANTIATE_TEST_SUITE_P(
    Rules, Validation,
    ::testing::Values(
        ValidationCase{"fn_alone", fn(0, 0), std::nullopt},
        ValidationCase{"fn_preset", HotkeyConfig::fnPreset(), std::nullopt},
        ValidationCase{"fn_with_shift_class", fn(keyflags::kShift, 0), Issue::needsCombination},
        ValidationCase{"fn_with_right_control_device", fn(0, 0x2000), Issue::needsCombination},
        ValidationCase{"fn_ignores_caps_and_function_bits", fn(keyflags::kAlphaShift | keyflags::kFunction, 0), std::nullopt},
        ValidationCase{"fn_wins_over_modifier_only", HotkeyConfig{0xFFFF, 0, 0, true, true, {}}, std::nullopt},
        ValidationCase{"default_left_option", modifierOnly(58, 0x20), std::nullopt},
        ValidationCase{"left_option_without_device_bits", modifierOnly(58, 0), std::nullopt},
        ValidationCase{"right_option_with_option_class", modifierOnly(61, 0x40, keyflags::kOption), std::nullopt},
        ValidationCase{"left_option_with_left_shift", modifierOnly(58, 0x22), Issue::needsCombination},
        ValidationCase{"left_option_with_command_class", modifierOnly(58, 0x20, keyflags::kCommand), Issue::needsCombination},
        ValidationCase{"modifier_only_right_command", modifierOnly(54, 0x10), Issue::needsCombination},
        ValidationCase{"modifier_only_caps_lock", modifierOnly(57, 0), Issue::needsCombination},
        ValidationCase{"modifier_only_letter", modifierOnly(kKeyA, 0), Issue::needsCombination},
        ValidationCase{"combination_on_left_shift", combination(56, keyflags::kCommand), Issue::needsCombination},
        ValidationCase{"combination_on_right_control", combination(62, keyflags::kShift), Issue::needsCombination},
        ValidationCase{"letter_without_modifiers", combination(kKeyA, 0), Issue::needsModifier},
        ValidationCase{"letter_with_only_function_flag", combination(kKeyA, keyflags::kFunction | keyflags::kAlphaShift), Issue::needsModifier},
        ValidationCase{"letter_with_command_device_bit", combination(kKeyA, 0, 0x10), std::nullopt},
        ValidationCase{"caps_lock_with_control", combination(57, keyflags::kControl), std::nullopt},
        ValidationCase{"return_with_option", combination(36, keyflags::kOption), std::nullopt},
        ValidationCase{"f5_with_shift", combination(96, keyflags::kShift), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// The raw values double as lookup keys for translated texts, so renaming one breaks its message.
// An unknown string gives no issue instead of a default one. Caps Lock (57) is missing from the
// modifier key codes, which is why the validation table accepts it as the main key of a
// combination.
TEST(HotkeyConfigurationPolicy, IssueRawValuesAreTheirLocalisationKeys)
{
    for (Issue issue : {Issue::needsCombination, Issue::needsModifier})
        EXPECT_EQ(HotkeyConfigurationPolicy::issueFromRawValue(HotkeyConfigurationPolicy::rawValue(issue)), issue);
    EXPECT_EQ(HotkeyConfigurationPolicy::rawValue(Issue::needsCombination), "hotkey.validation.needs_combination");
    EXPECT_EQ(HotkeyConfigurationPolicy::rawValue(Issue::needsModifier), "hotkey.validation.needs_modifier");
    EXPECT_EQ(HotkeyConfigurationPolicy::issueFromRawValue(QStringLiteral("hotkey.other")), std::nullopt);
    EXPECT_EQ(HotkeyConfigurationPolicy::modifierKeyCodes(), (QSet<std::uint16_t>{54, 55, 56, 58, 59, 60, 61, 62}));
}

// A new default must be changed here too: Left Option alone, told from the right one by device bit
// 0x20 and with no class flags. The label is compared as well, since equality covers the display
// string.
TEST(HotkeyConfig, FixedConfigurations)
{
    EXPECT_EQ(HotkeyConfig::defaultConfig(), (HotkeyConfig{58, 0, 0x20, false, true, QStringLiteral("Left Alt")}));
    EXPECT_EQ(HotkeyConfig::fnPreset(), (HotkeyConfig{0xFFFF, 0, 0, true, false, QStringLiteral("FN")}));
}

TEST(HotkeyConfig, EffectiveFlagsKeepOnlyClassBitsAndThoseTheDevicesImply)
{
    // Bits that must disappear: none of them belongs to the four modifier classes.
    const std::uint64_t noise = keyflags::kAlphaShift | keyflags::kFunction | 0x200000 /* numeric pad */ | 0x100;
    // Shift survives from the flags, and Control is added because 0x2000 is the device bit of
    // Right Control.
    EXPECT_EQ(HotkeyConfig::effectiveModifierFlags(combination(kKeyA, keyflags::kShift | noise, 0x2000)),
              keyflags::kShift | keyflags::kControl);
    // One device bit for each class, with left and right mixed: 0x01 Control, 0x40 Option, 0x04
    // Shift and 0x08 Command together fill the class mask although the flags are zero.
    EXPECT_EQ(HotkeyConfig::effectiveModifierFlags(combination(kKeyA, 0, 0x01 | 0x40 | 0x04 | 0x08)),
              keyflags::kClassMask);
    EXPECT_EQ(HotkeyConfig::effectiveModifierFlags(combination(kKeyA, noise, 0)), 0u);
}

TEST(HotkeyConfig, NormalisingAUsableCombination)
{
    // The device bit 0x10 turns into the Command class flag, after which the mask is cleared, Caps
    // Lock is dropped and the label is rebuilt from the result, so "shown" becomes "Super+A". A
    // normalised combination therefore no longer tells left from right.
    const HotkeyConfig normalized = HotkeyConfig::normalized(combination(kKeyA, keyflags::kAlphaShift, 0x10), usLayout());
    EXPECT_EQ(normalized, (HotkeyConfig{kKeyA, keyflags::kCommand, 0, false, false, QStringLiteral("Super+A")}));

    // Everything that is not a usable combination comes back as it was.
    for (const HotkeyConfig &config : {combination(kKeyA, 0, 0), modifierOnly(58, 0x20), fn(0, 0), combination(56, keyflags::kCommand, 0x10)})
        EXPECT_EQ(HotkeyConfig::normalized(config, usLayout()), config);
}

// Letters are shown in upper case, and keys such as Enter, F1 or the arrows have names of their
// own. A key that types nothing and has no name gets "Key" and its code, so a label is not left
// empty even for a code that belongs to no key.
TEST(HotkeyConfig, LabelsOfTheUsLayout)
{
    const KeyboardLayout &us = usLayout();
    EXPECT_EQ(HotkeyConfig::keyLabel(kKeyK, us), "K");
    EXPECT_EQ(HotkeyConfig::keyLabel(50, us), "`");
    EXPECT_EQ(HotkeyConfig::keyLabel(27, us), "-");
    EXPECT_EQ(HotkeyConfig::keyLabel(18, us), "1");
    EXPECT_EQ(HotkeyConfig::keyLabel(57, us), "Key57"); // Caps Lock types nothing
    EXPECT_EQ(HotkeyConfig::keyLabel(999, us), "Key999"); // no such key
    EXPECT_EQ(HotkeyConfig::keyLabel(36, us), "Enter");
    EXPECT_EQ(HotkeyConfig::keyLabel(48, us), "Tab");
    EXPECT_EQ(HotkeyConfig::keyLabel(49, us), "Space");
    EXPECT_EQ(HotkeyConfig::keyLabel(51, us), "Backspace");
    EXPECT_EQ(HotkeyConfig::keyLabel(53, us), "Esc");
    EXPECT_EQ(HotkeyConfig::keyLabel(122, us), "F1");
    EXPECT_EQ(HotkeyConfig::keyLabel(111, us), "F12");
    EXPECT_EQ(HotkeyConfig::keyLabel(123, us), "←");
    EXPECT_EQ(HotkeyConfig::keyLabel(126, us), "↑");
    EXPECT_EQ(HotkeyConfig::keyLabel(61, us), "Right Alt");
    EXPECT_EQ(HotkeyConfig::keyLabel(54, us), "Right Super");
}

// The two fallbacks differ in their prefix: Caps Lock is "Key57" as a key label but "Mod57" as a
// modifier name. With the empty layout the letter K, code 40, becomes "Key40".
TEST(HotkeyConfig, FallbackLabels)
{
    EmptyLayout none;
    EXPECT_EQ(HotkeyConfig::layoutKeyLabel(50, none), "Key50");
    EXPECT_EQ(HotkeyConfig::keyLabel(kKeyK, none), "Key40");
    EXPECT_EQ(HotkeyConfig::modifierKeyName(57), "Mod57");
    EXPECT_EQ(HotkeyConfig::modifierKeyName(63), "Mod63");
    EXPECT_EQ(HotkeyConfig::modifierKeyName(59), "Left Ctrl");
    EXPECT_EQ(HotkeyConfig::modifierKeyName(62), "Right Ctrl");
}

TEST(HotkeyConfig, DisplayStrings)
{
    // Named as Linux keyboards name the keys, joined as Linux desktops write shortcuts.
    EXPECT_EQ(HotkeyConfig::makeDisplayString(49, keyflags::kClassMask, usLayout()), "Ctrl+Alt+Shift+Super+Space");
    EXPECT_EQ(HotkeyConfig::makeDisplayString(kKeyK, keyflags::kControl | keyflags::kOption, usLayout()), "Ctrl+Alt+K");
    EXPECT_EQ(HotkeyConfig::makeDisplayString(kKeyK, keyflags::kFunction, usLayout()), "K");
    // The order is fixed as Ctrl, Alt, Shift, Super and does not depend on how the flags were
    // combined. Without flags the text is empty, with no stray plus sign; likewise the function
    // flag above adds nothing in front of "K".
    EXPECT_EQ(HotkeyConfig::modifierSymbols(keyflags::kCommand | keyflags::kShift), "Shift+Super");
    EXPECT_EQ(HotkeyConfig::modifierSymbols(0), "");
}

// Each side of a modifier has its own bit, for instance 0x20 for key 58 and 0x40 for key 61, which
// is how left and right are told apart. Zero marks keys without one: Caps Lock (57), key 63, the
// Fn code and ordinary keys such as Esc (53).
TEST(HotkeyConfig, DeviceBitsOfTheModifierKeys)
{
    const std::pair<std::uint16_t, std::uint64_t> table[] = {{54, 0x10}, {55, 0x08}, {56, 0x02}, {57, 0},
                                                             {58, 0x20}, {59, 0x01}, {60, 0x04}, {61, 0x40},
                                                             {62, 0x2000}, {53, 0}, {63, 0}, {0xFFFF, 0}};
    for (const auto &[keyCode, bit] : table)
        EXPECT_EQ(HotkeyConfig::modifierDeviceBit(keyCode), bit) << keyCode;
}

// Gives each test a preference store of its own in a fresh folder. The folder is declared first
// because the store's path is taken from it during construction.
class HotkeyStorage : public ::testing::Test {
protected:
    // Writes the bytes as a QByteArray, the type that load() expects, so raw JSON can be tried
    // without going through save().
    void storeData(const QByteArray &data)
    {
        ASSERT_TRUE(m_store.setValue(QLatin1String(hotkeyPreferenceKeys::kCustomHotkey), data));
    }

    QTemporaryDir m_folder;
    PreferenceStore m_store{m_folder.filePath(QStringLiteral("shared.json"))};
};

TEST_F(HotkeyStorage, UnreadableValuesLoadAsTheDefault)
{
    // Nothing has been stored yet, so this covers the missing value.
    EXPECT_EQ(HotkeyConfig::load(m_store), HotkeyConfig::defaultConfig());

    // One defect for each entry: bad syntax, an array instead of an object, a missing field, a
    // number out of range or a wrong type. 70000 does not fit the 16-bit key code, whose maximum
    // is 65535, and must not be cut down to another key. The last entry shows that isModifierOnly
    // may be absent but, when present, has to be a boolean; the number 1 will not do.
    const QByteArray unreadable[] = {
        "not json",
        R"([1, 2])",
        R"({"modifierFlags":0,"isFnKey":false,"displayString":"x"})",                 // no keyCode
        R"({"keyCode":40,"isFnKey":false,"displayString":"x"})",                      // no modifierFlags
        R"({"keyCode":70000,"modifierFlags":0,"isFnKey":false,"displayString":"x"})", // out of range
        R"({"keyCode":-1,"modifierFlags":0,"isFnKey":false,"displayString":"x"})",
        R"({"keyCode":"40","modifierFlags":0,"isFnKey":false,"displayString":"x"})",
        R"({"keyCode":40,"modifierFlags":0,"isFnKey":"no","displayString":"x"})",
        R"({"keyCode":40,"modifierFlags":0,"isFnKey":false,"displayString":"x","isModifierOnly":1})",
    };
    for (const QByteArray &data : unreadable) {
        storeData(data);
        EXPECT_EQ(HotkeyConfig::load(m_store), HotkeyConfig::defaultConfig()) << data.constData();
    }

    // Only data counts: the same JSON stored as a string is not the hotkey.
    m_store.setValue(QLatin1String(hotkeyPreferenceKeys::kCustomHotkey),
                     QStringLiteral(R"({"keyCode":40,"modifierFlags":1048576,"isFnKey":false,"displayString":"x"})"));
    EXPECT_EQ(HotkeyConfig::load(m_store), HotkeyConfig::defaultConfig());
}

TEST_F(HotkeyStorage, OlderValuesWithoutDeviceMaskOrModifierOnlyLoad)
{
    // The two missing fields become 0 and false, and 1048576 is 0x100000. The label comes back as
    // stored and is not rebuilt in the newer "Super+K" style.
    storeData(R"({"keyCode":40,"modifierFlags":1048576,"isFnKey":false,"displayString":"⌘ K"})");
    EXPECT_EQ(HotkeyConfig::load(m_store), (HotkeyConfig{40, 0x100000, 0, false, false, QStringLiteral("⌘ K")}));
}

TEST_F(HotkeyStorage, StoredValuesComeBackUnvalidated)
{
    // The validation table refuses this configuration, yet load() returns it unchanged, so a
    // caller must ask the policy before using a loaded hotkey.
    const HotkeyConfig unusable = modifierOnly(54, 0x10); // right command alone
    HotkeyConfig::save(unusable, m_store);
    EXPECT_EQ(HotkeyConfig::load(m_store), unusable);

    // All 64 flag bits are set because a JSON number read as a double is exact only up to 2^53; a
    // detour through double would change the value. The label checks that text beyond ASCII
    // survives.
    const HotkeyConfig large{0xFFFF, 0xFFFFFFFFFFFFFFFF, 0x207F, true, false, QStringLiteral("FN ü 中")};
    HotkeyConfig::save(large, m_store);
    EXPECT_EQ(HotkeyConfig::load(m_store), large);
}

TEST_F(HotkeyStorage, AllSixFieldsAreWrittenAsData)
{
    HotkeyConfig::save(HotkeyConfig::defaultConfig(), m_store);
    const QVariant stored = m_store.value(QLatin1String(hotkeyPreferenceKeys::kCustomHotkey));
    // The type matters because load() ignores the same JSON when it is stored as a string.
    ASSERT_EQ(stored.typeId(), QMetaType::QByteArray);
    const QJsonObject object = QJsonDocument::fromJson(stored.toByteArray()).object();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and says nothing
    // about the order of writing.
    EXPECT_EQ(object.keys(), (QStringList{"displayString", "isFnKey", "isModifierOnly", "keyCode", "modifierDeviceMask",
                                          "modifierFlags"}));
    EXPECT_EQ(object.value("keyCode").toInt(), 58);
    EXPECT_EQ(object.value("modifierDeviceMask").toInt(), 0x20);
    EXPECT_TRUE(object.value("isModifierOnly").toBool());
    EXPECT_EQ(object.value("displayString").toString(), "Left Alt");
}

// One step of the modifier-only tracker: the flags-changed event and what it gives.
struct TrackerStep {
    // The key that changed; `flags` is the whole modifier state after the change, so a release
    // shows up as the key's bits missing.
    std::uint16_t eventKeyCode;
    std::uint64_t flags;
    std::optional<RecordingHotkeyPhysicalEvent> expected;
};

// One sequence fed to a single tracker with the same configured key throughout. Its last step must
// release whatever was held, as the test checks for that at the end.
struct TrackerCase {
    const char *name;
    std::uint16_t configuredKeyCode;
    std::vector<TrackerStep> steps;
};

class Tracker : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(Tracker, StepsGiveTheirEvents)
{
    // The tracker lives across all steps, since the answer to one event depends on those before
    // it.
    ModifierOnlyHotkeyTracker tracker;
    int index = 0;
    for (const TrackerStep &step : GetParam().steps) {
        EXPECT_EQ(tracker.handle(step.eventKeyCode, step.flags, GetParam().configuredKeyCode), step.expected)
            << "step " << index;
        ++index;
    }
    // A tracker equal to a new one has kept nothing that could affect the next press.
    EXPECT_EQ(tracker, ModifierOnlyHotkeyTracker{}) << "every case ends with the keys released";
}

using PE = RecordingHotkeyPhysicalEvent;
constexpr auto kNothing = std::nullopt;

// A clean press gives down and then up. If another modifier joins, usedAsModifier is reported once
// and the later release gives nothing: after Left Option down, Shift brings the event, while
// Command and the releases stay silent. A press that begins while another modifier or the function
// flag is present is ignored until its release, even if Shift goes first and leaves Option held
// alone. The other Option key counts as such a modifier, but Caps Lock does not. Caps Lock as the
// configured key gives no events.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Tracker,
    ::testing::Values(
        TrackerCase{"left_option_clean_press", 58, {{58, kLeftOptionHeld, PE::down}, {58, 0, PE::up}}},
        TrackerCase{"left_option_then_command_joins",
                    58,
                    {{58, kLeftOptionHeld, PE::down},
                     {55, kLeftOptionHeld | kLeftCommandHeld, PE::usedAsModifier},
                     {55, kLeftOptionHeld, kNothing},
                     {58, 0, kNothing}}},
        TrackerCase{"used_only_once",
                    58,
                    {{58, kLeftOptionHeld, PE::down},
                     {56, kLeftOptionHeld | kLeftShiftHeld, PE::usedAsModifier},
                     {55, kLeftOptionHeld | kLeftShiftHeld | kLeftCommandHeld, kNothing},
                     {58, kLeftShiftHeld | kLeftCommandHeld, kNothing},
                     {55, kLeftShiftHeld, kNothing},
                     {56, 0, kNothing}}},
        TrackerCase{"right_option_while_left_option_held",
                    61,
                    {{58, kLeftOptionHeld, kNothing},
                     {61, kLeftOptionHeld | keyflags::kRightOptionDevice, kNothing},
                     {61, kLeftOptionHeld, kNothing},
                     {58, 0, kNothing}}},
        TrackerCase{"right_option_clean_press", 61, {{61, kRightOptionHeld, PE::down}, {61, 0, PE::up}}},
        TrackerCase{"press_while_shift_held_never_acts",
                    58,
                    {{56, kLeftShiftHeld, kNothing},
                     {58, kLeftShiftHeld | kLeftOptionHeld, kNothing},
                     {56, kLeftOptionHeld, kNothing},
                     {58, 0, kNothing}}},
        TrackerCase{"press_with_function_flag_never_acts",
                    58,
                    {{58, kLeftOptionHeld | keyflags::kFunction, kNothing}, {58, 0, kNothing}}},
        TrackerCase{"caps_lock_does_not_spoil_a_press",
                    58,
                    {{58, kLeftOptionHeld | keyflags::kAlphaShift, PE::down}, {58, keyflags::kAlphaShift, PE::up}}},
        TrackerCase{"other_key_events_before_the_press", 58, {{55, kLeftCommandHeld, kNothing}, {55, 0, kNothing}}},
        TrackerCase{"caps_lock_configured_is_never_held", 57, {{57, keyflags::kAlphaShift, kNothing}, {57, 0, kNothing}}}),
    [](const auto &info) { return std::string(info.param.name); });

// The configured key's own device bit is required: the Option class flag alone does not say which
// side is down, so it fails for key 58. A second device bit or a foreign class flag such as
// Control spoils the press. For key 54 the Option class flag by itself is tolerated, but adding
// Left Option's 0x20 is not. Caps Lock and letters have no device bit and do not qualify.
TEST(ModifierOnlyTracker, SolePressTable)
{
    EXPECT_TRUE(ModifierOnlyHotkeyTracker::isSolePress(kLeftOptionHeld, 58));
    EXPECT_FALSE(ModifierOnlyHotkeyTracker::isSolePress(kLeftOptionHeld | keyflags::kRightOptionDevice, 58));
    EXPECT_FALSE(ModifierOnlyHotkeyTracker::isSolePress(keyflags::kOption, 58));
    EXPECT_TRUE(ModifierOnlyHotkeyTracker::isSolePress(kRightOptionHeld, 61));
    EXPECT_FALSE(ModifierOnlyHotkeyTracker::isSolePress(kRightOptionHeld | keyflags::kControl, 61));
    EXPECT_TRUE(ModifierOnlyHotkeyTracker::isSolePress(keyflags::kOption | keyflags::kRightCommandDevice, 54));
    EXPECT_FALSE(ModifierOnlyHotkeyTracker::isSolePress(keyflags::kOption | keyflags::kRightCommandDevice | 0x20, 54));
    EXPECT_FALSE(ModifierOnlyHotkeyTracker::isSolePress(kLeftOptionHeld, 57));
    EXPECT_FALSE(ModifierOnlyHotkeyTracker::isSolePress(kLeftOptionHeld, kKeyA));
}

} // namespace
