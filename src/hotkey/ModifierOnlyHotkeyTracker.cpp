/*
 * Works from the flags that come with each event instead of counting key downs and ups: handle
 * compares whether the configured key's own bit is set with the state kept from the last call, and
 * isSolePress decides whether the press stands alone. A press gives down and then either up or
 * usedAsModifier, or nothing at all.
 */
#include "hotkey/ModifierOnlyHotkeyTracker.h"

#include "hotkey/HotkeyConfig.h"
#include "hotkey/HotkeyConfigurationPolicy.h"
#include "platform/KeyEvent.h"

namespace talvenor {

namespace {
// Shift, control, option, command and function.
constexpr std::uint64_t kSolePressTestMask = keyflags::kClassMask | keyflags::kFunction;
} // namespace

std::optional<RecordingHotkeyPhysicalEvent> ModifierOnlyHotkeyTracker::handle(std::uint16_t eventKeyCode,
                                                                              std::uint64_t flags,
                                                                              std::uint16_t configuredKeyCode)
{
    // The device bit tells left from right: with left Option configured, letting it go ends the
    // press even while right Option keeps the shared Option flag set.
    const bool held = HotkeyConfigurationPolicy::modifierKeyCodes().contains(configuredKeyCode)
        && (flags & HotkeyConfig::modifierDeviceBit(configuredKeyCode)) != 0;

    if (!held) {
        const bool wasClean = isDown && !usedAsCombination;
        reset();
        return wasClean ? std::optional(RecordingHotkeyPhysicalEvent::up) : std::nullopt;
    }
    if (!isDown) {
        // The flags can show the configured key held on another key's event, for instance after a
        // reset mid-hold; that must not begin a press.
        if (eventKeyCode != configuredKeyCode)
            return std::nullopt;
        const bool sole = isSolePress(flags, configuredKeyCode);
        // A press that is not alone is still tracked: Shift, then Option gives nothing, and
        // releasing Shift first cannot turn the rest into a down or an up.
        isDown = true;
        usedAsCombination = !sole;
        return sole ? std::optional(RecordingHotkeyPhysicalEvent::down) : std::nullopt;
    }
    if (isSolePress(flags, configuredKeyCode) || usedAsCombination)
        return std::nullopt;
    // Stays set until the release, so usedAsModifier is reported once per press.
    usedAsCombination = true;
    return RecordingHotkeyPhysicalEvent::usedAsModifier;
}

bool ModifierOnlyHotkeyTracker::isSolePress(std::uint64_t flags, std::uint16_t keyCode)
{
    const std::uint64_t classes = flags & kSolePressTestMask;
    switch (keyCode) {
    case keycodes::kLeftOption:
        return (flags & (kSolePressTestMask | keyflags::kLeftOptionDevice)) == (keyflags::kOption | keyflags::kLeftOptionDevice)
            && !(flags & keyflags::kRightOptionDevice);
    case keycodes::kRightOption:
        return classes == keyflags::kOption && (flags & keyflags::kRightOptionDevice)
            && !(flags & keyflags::kLeftOptionDevice);
    case keycodes::kRightCommand:
    case keycodes::kLeftCommand:
    case keycodes::kLeftShift:
    case keycodes::kLeftControl:
    case keycodes::kRightShift:
    case keycodes::kRightControl:
        // As written for the option keys; only the option keys pass validation, so this is
        // never consulted in use.
        return classes == keyflags::kOption && (flags & HotkeyConfig::modifierDeviceBit(keyCode))
            && !(flags & keyflags::kLeftOptionDevice);
    default:
        return false;
    }
}

} // namespace talvenor
