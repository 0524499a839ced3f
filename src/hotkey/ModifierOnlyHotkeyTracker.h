#pragma once

#include "hotkey/RecordingHotkeyTypes.h"

#include <cstdint>
#include <optional>

namespace talvenor {

// Turns the flag changes seen while a modifier-only hotkey is active into its presses and
// releases. A press that starts while another modifier is held, or that another modifier or
// key joins, never ends in a release that acts.
struct ModifierOnlyHotkeyTracker {
    bool isDown = false;             // the configured modifier is considered held
    bool usedAsCombination = false;  // while held, something joined it: its release must not act

    std::optional<RecordingHotkeyPhysicalEvent> handle(std::uint16_t eventKeyCode, std::uint64_t flags,
                                                       std::uint16_t configuredKeyCode);
    void reset() { *this = {}; }

    static bool isSolePress(std::uint64_t flags, std::uint16_t keyCode);

    bool operator==(const ModifierOnlyHotkeyTracker &) const = default;
};

} // namespace talvenor
