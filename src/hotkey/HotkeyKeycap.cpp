/*
 * Builds the keycaps that draw a hotkey and the names that go with them. HotkeyConfig::keycaps()
 * turns a whole config into a row, while heldModifierKeycaps() does so for the keys held during
 * recording; both rely on modifierKeycap() for one sided key and modifierKeycaps() for side-less
 * ones. The constant tables hold the names, sides and class bits, and the lookups are linear
 * searches through them. layoutGroups() and accessibilityLabel() then work on finished keycaps.
 */
#include "hotkey/HotkeyKeycap.h"

#include "core/LanguageManager.h"
#include "hotkey/HotkeyConfig.h"
#include "platform/KeyEvent.h"

namespace talvenor {

namespace {

// Each Kind needs a row here, since rawValue() and keyName() end in Q_UNREACHABLE() when none
// matches. The raw values feed identity() and are matched exactly, case included, on the way back.
struct KindName {
    HotkeyKeycap::Kind kind;
    const char *rawValue;
    const char *keyName;
};

// The option key is Alt on a PC keyboard and the command key the one with the logo, Super.
constexpr KindName kKindNames[] = {
    {HotkeyKeycap::Kind::control, "control", "Ctrl"},    {HotkeyKeycap::Kind::option, "option", "Alt"},
    {HotkeyKeycap::Kind::shift, "shift", "Shift"},       {HotkeyKeycap::Kind::command, "command", "Super"},
    {HotkeyKeycap::Kind::function, "function", "fn"},    {HotkeyKeycap::Kind::character, "character", ""},
    {HotkeyKeycap::Kind::space, "space", "Space"},
};

// The raw side names also complete the localisation keys built in accessibilityLabel(), so
// renaming one requires renaming its text key.
struct SideName {
    HotkeyKeycap::Side side;
    const char *rawValue;
};

constexpr SideName kSideNames[] = {
    {HotkeyKeycap::Side::left, "left"},
    {HotkeyKeycap::Side::right, "right"},
};

// The rows cover the same eight key codes as HotkeyConfigurationPolicy::modifierKeyCodes(); a key
// added to one belongs in the other.
struct SidedModifier {
    std::uint16_t keyCode;
    HotkeyKeycap::Kind kind;
    HotkeyKeycap::Side side;
};

constexpr SidedModifier kSidedModifiers[] = {
    {keycodes::kRightCommand, HotkeyKeycap::Kind::command, HotkeyKeycap::Side::right},
    {keycodes::kLeftCommand, HotkeyKeycap::Kind::command, HotkeyKeycap::Side::left},
    {keycodes::kLeftShift, HotkeyKeycap::Kind::shift, HotkeyKeycap::Side::left},
    {keycodes::kLeftOption, HotkeyKeycap::Kind::option, HotkeyKeycap::Side::left},
    {keycodes::kLeftControl, HotkeyKeycap::Kind::control, HotkeyKeycap::Side::left},
    {keycodes::kRightShift, HotkeyKeycap::Kind::shift, HotkeyKeycap::Side::right},
    {keycodes::kRightOption, HotkeyKeycap::Kind::option, HotkeyKeycap::Side::right},
    {keycodes::kRightControl, HotkeyKeycap::Kind::control, HotkeyKeycap::Side::right},
};

struct ClassModifier {
    std::uint64_t classBit;
    HotkeyKeycap::Kind kind;
};

// The fixed drawing order of modifier keycaps.
constexpr ClassModifier kClassModifiers[] = {
    {keyflags::kControl, HotkeyKeycap::Kind::control},
    {keyflags::kOption, HotkeyKeycap::Kind::option},
    {keyflags::kShift, HotkeyKeycap::Kind::shift},
    {keyflags::kCommand, HotkeyKeycap::Kind::command},
};

// Kinds that are not class modifiers, such as function or space, give 0, which changes nothing
// when joined into a flag set.
std::uint64_t classBitOf(HotkeyKeycap::Kind kind)
{
    for (const ClassModifier &modifier : kClassModifiers) {
        if (modifier.kind == kind)
            return modifier.classBit;
    }
    return 0;
}

} // namespace

QString HotkeyKeycap::rawValue(Kind kind)
{
    for (const KindName &name : kKindNames) {
        if (name.kind == kind)
            return QLatin1String(name.rawValue);
    }
    Q_UNREACHABLE();
}

QString HotkeyKeycap::keyName(Kind kind)
{
    for (const KindName &name : kKindNames) {
        if (name.kind == kind)
            return QLatin1String(name.keyName);
    }
    Q_UNREACHABLE();
}

std::optional<HotkeyKeycap::Kind> HotkeyKeycap::kindFromRawValue(const QString &rawValue)
{
    for (const KindName &name : kKindNames) {
        if (rawValue == QLatin1String(name.rawValue))
            return name.kind;
    }
    return std::nullopt;
}

QString HotkeyKeycap::rawValue(Side side)
{
    for (const SideName &name : kSideNames) {
        if (name.side == side)
            return QLatin1String(name.rawValue);
    }
    Q_UNREACHABLE();
}

std::optional<HotkeyKeycap::Side> HotkeyKeycap::sideFromRawValue(const QString &rawValue)
{
    for (const SideName &name : kSideNames) {
        if (rawValue == QLatin1String(name.rawValue))
            return name.side;
    }
    return std::nullopt;
}

// The label is left out, so a key keeps its identity when another layout prints something else on
// it. A Shift keycap taken from class flags gives "shift-any-modifier".
QString HotkeyKeycap::identity() const
{
    return rawValue(kind) + QLatin1Char('-') + (side ? rawValue(*side) : QStringLiteral("any")) + QLatin1Char('-')
        + (keyCode ? QString::number(*keyCode) : QStringLiteral("modifier"));
}

std::optional<HotkeyKeycap> HotkeyKeycap::modifierKeycap(std::uint16_t keyCode)
{
    for (const SidedModifier &modifier : kSidedModifiers) {
        if (modifier.keyCode == keyCode)
            return HotkeyKeycap{modifier.kind, modifier.side, keyCode, keyName(modifier.kind)};
    }
    return std::nullopt;
}

// The order comes from the table, not from the flags, and bits outside the four classes are
// ignored. Flags of 0 give an empty row.
std::vector<HotkeyKeycap> HotkeyKeycap::modifierKeycaps(std::uint64_t flags)
{
    std::vector<HotkeyKeycap> keycaps;
    for (const ClassModifier &modifier : kClassModifiers) {
        if (flags & modifier.classBit)
            keycaps.push_back({modifier.kind, std::nullopt, std::nullopt, keyName(modifier.kind)});
    }
    return keycaps;
}

std::vector<HotkeyKeycap> HotkeyKeycap::heldModifierKeycaps(const QSet<std::uint16_t> &keyCodes)
{
    // A single held key that is not a modifier draws nothing.
    if (keyCodes.size() == 1) {
        if (auto keycap = modifierKeycap(*keyCodes.begin()))
            return {*keycap};
        return {};
    }
    // Joining class bits merges the two keys of a pair: left and right Shift give one "Shift"
    // keycap, left Control and right Shift give "Ctrl" then "Shift". It also makes the result
    // independent of the set's iteration order, which QSet does not define.
    std::uint64_t flags = 0;
    for (std::uint16_t keyCode : keyCodes) {
        if (auto keycap = modifierKeycap(keyCode))
            flags |= classBitOf(keycap->kind);
    }
    return modifierKeycaps(flags);
}

// Two passes put the space keys last wherever they stood: Ctrl, Space, K becomes the groups {Ctrl,
// K} and {Space}. An empty input gives no groups.
std::vector<std::vector<HotkeyKeycap>> HotkeyKeycap::layoutGroups(const std::vector<HotkeyKeycap> &keycaps)
{
    std::vector<std::vector<HotkeyKeycap>> groups;
    std::vector<HotkeyKeycap> others;
    for (const HotkeyKeycap &keycap : keycaps) {
        if (keycap.kind != Kind::space)
            others.push_back(keycap);
    }
    if (!others.empty())
        groups.push_back(std::move(others));
    for (const HotkeyKeycap &keycap : keycaps) {
        if (keycap.kind == Kind::space)
            groups.push_back({keycap});
    }
    return groups;
}

// Only the space key's name is translated; other keys are read out by their label. A sided keycap
// gets the translated side in front of the name.
QString HotkeyKeycap::accessibilityLabel(const HotkeyKeycap &keycap, const LanguageManager &language)
{
    const QString name = keycap.kind == Kind::space ? language.localized(QStringLiteral("hotkey.key.space")) : keycap.label;
    if (!keycap.side)
        return name;
    return language.localized(QStringLiteral("hotkey.keyboard_side.") + rawValue(*keycap.side)) + QLatin1Char(' ') + name;
}

// The config need not be valid. A modifier-only config whose key is not one of the eight modifiers
// falls through and is drawn like a combination.
std::vector<HotkeyKeycap> HotkeyConfig::keycaps(const HotkeyConfig &config, const KeyboardLayout &layout)
{
    if (config.isFnKey)
        return {HotkeyKeycap{HotkeyKeycap::Kind::function, std::nullopt, std::nullopt, QStringLiteral("fn")}};
    if (config.isModifierOnly) {
        if (auto keycap = HotkeyKeycap::modifierKeycap(config.keyCode))
            return {*keycap};
    }
    std::vector<HotkeyKeycap> keycaps = HotkeyKeycap::modifierKeycaps(effectiveModifierFlags(config));
    // The main key goes last, after its modifiers, and keeps its key code so that identity() can
    // tell it from other character keys.
    keycaps.push_back({config.keyCode == keycodes::kSpace ? HotkeyKeycap::Kind::space : HotkeyKeycap::Kind::character,
                       std::nullopt, config.keyCode, keyLabel(config.keyCode, layout)});
    return keycaps;
}

} // namespace talvenor
