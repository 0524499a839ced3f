#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace talvenor::x11keycodes {

// The one table between X11 keycodes (evdev code + 8, as every modern X server numbers them)
// and the program's key space. Keys absent from it have no counterpart and are ignored.
std::optional<std::uint16_t> toKeyCode(std::uint32_t x11KeyCode);
std::optional<std::uint32_t> toX11KeyCode(std::uint16_t keyCode);
// The keys down in a keymap query's reply (32 bytes, one bit per X11 keycode) that have a
// counterpart, Caps Lock left out: it says whether its lock is on, not whether it is held.
std::vector<std::uint16_t> heldKeys(const std::uint8_t *keymap);

// Every pair of the table, for tests.
struct Pair {
    std::uint32_t x11KeyCode;
    std::uint16_t keyCode;
};
const Pair *begin();
const Pair *end();

} // namespace talvenor::x11keycodes
