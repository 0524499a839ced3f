/*
 * Stores, reads and labels a hotkey. load() passes the stored bytes to decode() and falls back to
 * the default when they are absent or do not decode; save() stores what encode() makes.
 * normalized() turns device bits into class flags with effectiveModifierFlags() and has
 * makeDisplayString() build a new label, which joins modifierSymbols() and keyLabel().
 */
#include "hotkey/HotkeyConfig.h"

#include "core/LanguageManager.h"
#include "hotkey/HotkeyConfigurationPolicy.h"
#include "hotkey/HotkeyKeycap.h"
#include "hotkey/HotkeyPreferenceKeys.h"
#include "platform/KeyEvent.h"
#include "platform/KeyboardLayout.h"
#include "platform/PreferenceStore.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace talvenor {

namespace {

using Json = nlohmann::ordered_json;

// Accepts a JSON integer from 0 to `maximum`; a string or a number with a fraction part, even 1.0,
// gives nullopt.
std::optional<std::uint64_t> unsignedValue(const Json &value, std::uint64_t maximum)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= maximum ? std::optional(number) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        // The sign is tested before the cast: -1 would become the largest 64-bit value and pass a
        // 64-bit maximum.
        return number >= 0 && std::uint64_t(number) <= maximum ? std::optional(std::uint64_t(number)) : std::nullopt;
    }
    return std::nullopt;
}

struct ModifierName {
    std::uint16_t keyCode;
    const char *key;
};

// Lists the same key codes as modifierDeviceBit(), so a new modifier key needs an entry in both.
// The table holds text keys, and modifierKeyName() looks the text up on each call.
constexpr ModifierName kModifierNames[] = {
    {keycodes::kRightCommand, "hotkey.right_cmd"}, {keycodes::kLeftCommand, "hotkey.left_cmd"},
    {keycodes::kLeftShift, "hotkey.left_shift"},   {keycodes::kLeftOption, "hotkey.left_opt"},
    {keycodes::kLeftControl, "hotkey.left_ctrl"},  {keycodes::kRightShift, "hotkey.right_shift"},
    {keycodes::kRightOption, "hotkey.right_opt"},  {keycodes::kRightControl, "hotkey.right_ctrl"},
};

// The label is UTF-8, since the arrows are not ASCII; keyLabel() decodes it with fromUtf8().
struct FixedLabel {
    std::uint16_t keyCode;
    const char *label;
};

// As PC keyboards print them.
constexpr FixedLabel kFixedLabels[] = {
    {36, "Enter"}, {48, "Tab"}, {49, "Space"}, {51, "Backspace"}, {53, "Esc"}, {122, "F1"}, {120, "F2"},
    {99, "F3"},  {118, "F4"}, {96, "F5"},    {97, "F6"},  {98, "F7"},   {100, "F8"},  {101, "F9"},
    {109, "F10"}, {103, "F11"}, {111, "F12"}, {123, "←"}, {124, "→"},   {125, "↓"},   {126, "↑"},
};

} // namespace

const HotkeyConfig &HotkeyConfig::defaultConfig()
{
    // A modifier on its own: modifierFlags stays 0, and the key is given by its code and its
    // device bit.
    static const HotkeyConfig config{keycodes::kLeftOption, 0, keyflags::kLeftOptionDevice, false, true,
                                     localizedString(QStringLiteral("hotkey.left_opt"))};
    return config;
}

const HotkeyConfig &HotkeyConfig::fnPreset()
{
    // isFnKey alone marks this kind, with isModifierOnly false; normalized() tests the two
    // separately.
    static const HotkeyConfig config{keycodes::kFnHotkey, 0, 0, true, false, QStringLiteral("FN")};
    return config;
}

HotkeyConfig HotkeyConfig::load(const PreferenceStore &store)
{
    const QVariant stored = store.value(QLatin1String(hotkeyPreferenceKeys::kCustomHotkey));
    // toByteArray() would convert a string too; this accepts only the type that save() hands to
    // the store.
    if (stored.typeId() != QMetaType::QByteArray)
        return defaultConfig();
    return decode(stored.toByteArray()).value_or(defaultConfig());
}

void HotkeyConfig::save(const HotkeyConfig &config, PreferenceStore &store)
{
    store.setValue(QLatin1String(hotkeyPreferenceKeys::kCustomHotkey), encode(config));
}

QByteArray HotkeyConfig::encode(const HotkeyConfig &config)
{
    // ordered_json writes the fields in the order they are set here, so moving these lines changes
    // the stored bytes.
    Json object;
    object["keyCode"] = config.keyCode;
    object["modifierFlags"] = config.modifierFlags;
    object["modifierDeviceMask"] = config.modifierDeviceMask;
    object["isFnKey"] = config.isFnKey;
    object["isModifierOnly"] = config.isModifierOnly;
    object["displayString"] = config.displayString.toStdString();
    return QByteArray::fromStdString(object.dump());
}

std::optional<HotkeyConfig> HotkeyConfig::decode(const QByteArray &data)
{
    // The last argument turns exceptions off: malformed or empty text gives a discarded value,
    // which fails the object check below just as a valid array or number does.
    const Json object = Json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    // The pointer leads into `object`, so it is valid only while that lives unchanged; null means
    // the field is absent.
    const auto field = [&](const char *name) -> const Json * {
        const auto it = object.find(name);
        return it == object.end() ? nullptr : &*it;
    };
    const Json *keyCode = field("keyCode");
    const Json *modifierFlags = field("modifierFlags");
    const Json *isFnKey = field("isFnKey");
    const Json *displayString = field("displayString");
    const Json *modifierDeviceMask = field("modifierDeviceMask");
    const Json *isModifierOnly = field("isModifierOnly");
    // modifierDeviceMask and isModifierOnly may be absent and then count as 0 and false. When
    // present, they must have the right type, or the whole decode fails.
    if (!keyCode || !modifierFlags || !isFnKey || !displayString)
        return std::nullopt;

    constexpr auto kMax64 = std::numeric_limits<std::uint64_t>::max();
    // The limit keeps the later cast from wrapping: 65535 passes, while 65536 is refused instead
    // of becoming key code 0.
    const auto code = unsignedValue(*keyCode, std::numeric_limits<std::uint16_t>::max());
    const auto flags = unsignedValue(*modifierFlags, kMax64);
    const auto deviceMask = modifierDeviceMask ? unsignedValue(*modifierDeviceMask, kMax64) : std::optional<std::uint64_t>(0);
    if (!code || !flags || !deviceMask || !isFnKey->is_boolean() || !displayString->is_string()
        || (isModifierOnly && !isModifierOnly->is_boolean()))
        return std::nullopt;

    HotkeyConfig config;
    config.keyCode = std::uint16_t(*code);
    config.modifierFlags = *flags;
    config.modifierDeviceMask = *deviceMask;
    config.isFnKey = isFnKey->get<bool>();
    config.isModifierOnly = isModifierOnly ? isModifierOnly->get<bool>() : false;
    config.displayString = QString::fromStdString(displayString->get<std::string>());
    return config;
}

std::uint64_t HotkeyConfig::effectiveModifierFlags(const HotkeyConfig &config)
{
    // Bits outside kClassMask are dropped, then each device bit adds the class flag of its
    // modifier. Flags of 0 with kLeftOptionDevice give kOption, the same as with
    // kRightOptionDevice, so the side is lost in the result.
    std::uint64_t flags = config.modifierFlags & keyflags::kClassMask;
    const std::uint64_t mask = config.modifierDeviceMask;
    if (mask & (keyflags::kLeftControlDevice | keyflags::kRightControlDevice))
        flags |= keyflags::kControl;
    if (mask & (keyflags::kLeftOptionDevice | keyflags::kRightOptionDevice))
        flags |= keyflags::kOption;
    if (mask & (keyflags::kLeftShiftDevice | keyflags::kRightShiftDevice))
        flags |= keyflags::kShift;
    if (mask & (keyflags::kLeftCommandDevice | keyflags::kRightCommandDevice))
        flags |= keyflags::kCommand;
    return flags;
}

HotkeyConfig HotkeyConfig::normalized(const HotkeyConfig &config, const KeyboardLayout &layout)
{
    // These come back unchanged because the rebuild below clears the device mask and both
    // booleans, which would turn an Fn or modifier-only hotkey into an ordinary key. A config the
    // policy has an issue with is not rewritten either.
    if (HotkeyConfigurationPolicy::issue(config) || config.isFnKey || config.isModifierOnly)
        return config;
    const std::uint64_t flags = effectiveModifierFlags(config);
    // The mask can be 0 because `flags` already includes its modifiers. The old label is dropped
    // for one made with the given layout.
    return HotkeyConfig{config.keyCode, flags, 0, false, false, makeDisplayString(config.keyCode, flags, layout)};
}

// A key code that is not listed gives 0, which adds nothing when combined into a mask.
std::uint64_t HotkeyConfig::modifierDeviceBit(std::uint16_t keyCode)
{
    switch (keyCode) {
    case keycodes::kRightCommand:
        return keyflags::kRightCommandDevice;
    case keycodes::kLeftCommand:
        return keyflags::kLeftCommandDevice;
    case keycodes::kLeftShift:
        return keyflags::kLeftShiftDevice;
    case keycodes::kLeftOption:
        return keyflags::kLeftOptionDevice;
    case keycodes::kLeftControl:
        return keyflags::kLeftControlDevice;
    case keycodes::kRightShift:
        return keyflags::kRightShiftDevice;
    case keycodes::kRightOption:
        return keyflags::kRightOptionDevice;
    case keycodes::kRightControl:
        return keyflags::kRightControlDevice;
    default:
        return 0;
    }
}

QString HotkeyConfig::modifierKeyName(std::uint16_t keyCode)
{
    for (const ModifierName &name : kModifierNames) {
        if (name.keyCode == keyCode)
            return localizedString(QLatin1String(name.key));
    }
    // A code missing from the table still gets a visible name: 200 would give "Mod200".
    return QStringLiteral("Mod") + QString::number(keyCode);
}

QString HotkeyConfig::modifierSymbols(std::uint64_t flags)
{
    // The order is that of modifierKeycaps(). With no keycaps the result is empty, which
    // makeDisplayString() tests for.
    QStringList names;
    for (const HotkeyKeycap &keycap : HotkeyKeycap::modifierKeycaps(flags))
        names << keycap.label;
    return names.join(QLatin1Char('+'));
}

QString HotkeyConfig::keyLabel(std::uint16_t keyCode, const KeyboardLayout &layout)
{
    // The fixed labels are tried first, so 36 reads "Enter" whatever the layout says; modifier
    // names come next, and the layout is asked last.
    for (const FixedLabel &fixed : kFixedLabels) {
        if (fixed.keyCode == keyCode)
            return QString::fromUtf8(fixed.label);
    }
    if (HotkeyConfigurationPolicy::modifierKeyCodes().contains(keyCode))
        return modifierKeyName(keyCode);
    return layoutKeyLabel(keyCode, layout);
}

QString HotkeyConfig::layoutKeyLabel(std::uint16_t keyCode, const KeyboardLayout &layout)
{
    const QString character = layout.keyCharacter(keyCode);
    // A key without a character on this layout is named by its code, so the label is not empty:
    // 200 would give "Key200".
    if (character.isEmpty())
        return QStringLiteral("Key") + QString::number(keyCode);
    // The result can be longer than the character: "ß" becomes "SS".
    return character.toUpper();
}

QString HotkeyConfig::makeDisplayString(std::uint16_t keyCode, std::uint64_t flags, const KeyboardLayout &layout)
{
    const QString symbols = modifierSymbols(flags);
    const QString label = keyLabel(keyCode, layout);
    // Without modifiers the separator is left out: key 96 gives "F5", not "+F5".
    return symbols.isEmpty() ? label : symbols + QLatin1Char('+') + label;
}

} // namespace talvenor
