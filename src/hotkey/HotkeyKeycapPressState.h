#pragma once

#include "hotkey/HotkeyConfig.h"

#include <optional>

namespace talvenor {

// Which hotkey is currently drawn as pressed, if any.
struct HotkeyKeycapPressState {
    std::optional<HotkeyConfig> heldConfig;

    // Clears heldConfig once the held hotkey is let go.
    void applyKeyEvent(std::uint16_t keyCode, bool isKeyUp, std::uint64_t flags);

    bool operator==(const HotkeyKeycapPressState &) const = default;
};

} // namespace talvenor
