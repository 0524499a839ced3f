/*
 * Judges whether a hotkey can be used and maps each issue to its text key and back. issue() splits
 * by hotkey kind, Fn first, then modifier-only, then combination, and returns the first rule
 * broken. The flags are judged through effectiveModifierFlags() for the last two kinds, so a
 * modifier recorded only in the device mask still counts.
 */
#include "hotkey/HotkeyConfigurationPolicy.h"

#include "hotkey/HotkeyConfig.h"
#include "platform/KeyEvent.h"

namespace talvenor {

namespace {

// Each Issue needs a row, because rawValue() ends in Q_UNREACHABLE() when the search finds none.
struct IssueName {
    HotkeyConfigurationPolicy::Issue issue;
    const char *rawValue;
};

constexpr IssueName kIssueNames[] = {
    {HotkeyConfigurationPolicy::Issue::needsCombination, "hotkey.validation.needs_combination"},
    {HotkeyConfigurationPolicy::Issue::needsModifier, "hotkey.validation.needs_modifier"},
};

} // namespace

QString HotkeyConfigurationPolicy::rawValue(Issue issue)
{
    for (const IssueName &name : kIssueNames) {
        if (name.issue == issue)
            return QLatin1String(name.rawValue);
    }
    Q_UNREACHABLE();
}

std::optional<HotkeyConfigurationPolicy::Issue> HotkeyConfigurationPolicy::issueFromRawValue(const QString &rawValue)
{
    for (const IssueName &name : kIssueNames) {
        if (rawValue == QLatin1String(name.rawValue))
            return name.issue;
    }
    return std::nullopt;
}

const QSet<std::uint16_t> &HotkeyConfigurationPolicy::modifierKeyCodes()
{
    static const QSet<std::uint16_t> codes{keycodes::kRightCommand, keycodes::kLeftCommand, keycodes::kLeftShift,
                                           keycodes::kLeftOption,   keycodes::kLeftControl, keycodes::kRightShift,
                                           keycodes::kRightOption,  keycodes::kRightControl};
    return codes;
}

std::optional<HotkeyConfigurationPolicy::Issue> HotkeyConfigurationPolicy::issue(const HotkeyConfig &config)
{
    // The Fn key must stand alone: one class bit or device bit, such as Shift held with it, makes
    // it unusable. The key code is not looked at.
    if (config.isFnKey) {
        const bool clean = (config.modifierFlags & keyflags::kClassMask) == 0
            && (config.modifierDeviceMask & keyflags::kDeviceMask) == 0;
        return clean ? std::nullopt : std::optional(Issue::needsCombination);
    }
    if (config.isModifierOnly) {
        if (config.keyCode != keycodes::kLeftOption && config.keyCode != keycodes::kRightOption)
            return Issue::needsCombination;
        // Zero passes too, since a config may carry only the key code. Option plus Shift differs
        // from kOption and is refused.
        const std::uint64_t flags = HotkeyConfig::effectiveModifierFlags(config);
        return (flags == 0 || flags == keyflags::kOption) ? std::nullopt : std::optional(Issue::needsCombination);
    }
    // A modifier key cannot be the main key of a combination, even when other modifiers accompany
    // it.
    if (modifierKeyCodes().contains(config.keyCode))
        return Issue::needsCombination;
    if (HotkeyConfig::effectiveModifierFlags(config) == 0)
        return Issue::needsModifier;
    return std::nullopt;
}

} // namespace talvenor
