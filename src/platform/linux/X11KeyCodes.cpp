#include "platform/linux/X11KeyCodes.h"

#include "platform/KeyEvent.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace talvenor::x11keycodes {

namespace {

// X11 keycodes are the Linux input codes offset by 8.
constexpr std::uint32_t evdev(std::uint32_t code)
{
    return code + 8;
}

constexpr std::array kTable = std::to_array<Pair>({
    {evdev(1), 53},    // Escape
    {evdev(2), 18},    // 1
    {evdev(3), 19},    // 2
    {evdev(4), 20},    // 3
    {evdev(5), 21},    // 4
    {evdev(6), 23},    // 5
    {evdev(7), 22},    // 6
    {evdev(8), 26},    // 7
    {evdev(9), 28},    // 8
    {evdev(10), 25},   // 9
    {evdev(11), 29},   // 0
    {evdev(12), 27},   // minus
    {evdev(13), 24},   // equal
    {evdev(14), 51},   // Backspace (the key labelled Delete)
    {evdev(15), 48},   // Tab
    {evdev(16), 12},   // Q
    {evdev(17), 13},   // W
    {evdev(18), 14},   // E
    {evdev(19), 15},   // R
    {evdev(20), 17},   // T
    {evdev(21), 16},   // Y
    {evdev(22), 32},   // U
    {evdev(23), 34},   // I
    {evdev(24), 31},   // O
    {evdev(25), 35},   // P
    {evdev(26), 33},   // left bracket
    {evdev(27), 30},   // right bracket
    {evdev(28), 36},   // Return
    {evdev(29), 59},   // left Control
    {evdev(30), 0},    // A
    {evdev(31), 1},    // S
    {evdev(32), 2},    // D
    {evdev(33), 3},    // F
    {evdev(34), 5},    // G
    {evdev(35), 4},    // H
    {evdev(36), 38},   // J
    {evdev(37), 40},   // K
    {evdev(38), 37},   // L
    {evdev(39), 41},   // semicolon
    {evdev(40), 39},   // apostrophe
    {evdev(41), 50},   // grave
    {evdev(42), 56},   // left Shift
    {evdev(43), 42},   // backslash
    {evdev(44), 6},    // Z
    {evdev(45), 7},    // X
    {evdev(46), 8},    // C
    {evdev(47), 9},    // V
    {evdev(48), 11},   // B
    {evdev(49), 45},   // N
    {evdev(50), 46},   // M
    {evdev(51), 43},   // comma
    {evdev(52), 47},   // period
    {evdev(53), 44},   // slash
    {evdev(54), 60},   // right Shift
    {evdev(55), 67},   // keypad *
    {evdev(56), 58},   // left Alt = left Option
    {evdev(57), 49},   // Space
    {evdev(58), 57},   // Caps Lock
    {evdev(59), 122},  // F1
    {evdev(60), 120},  // F2
    {evdev(61), 99},   // F3
    {evdev(62), 118},  // F4
    {evdev(63), 96},   // F5
    {evdev(64), 97},   // F6
    {evdev(65), 98},   // F7
    {evdev(66), 100},  // F8
    {evdev(67), 101},  // F9
    {evdev(68), 109},  // F10
    {evdev(71), 89},   // keypad 7
    {evdev(72), 91},   // keypad 8
    {evdev(73), 92},   // keypad 9
    {evdev(74), 78},   // keypad -
    {evdev(75), 86},   // keypad 4
    {evdev(76), 87},   // keypad 5
    {evdev(77), 88},   // keypad 6
    {evdev(78), 69},   // keypad +
    {evdev(79), 83},   // keypad 1
    {evdev(80), 84},   // keypad 2
    {evdev(81), 85},   // keypad 3
    {evdev(82), 82},   // keypad 0
    {evdev(83), 65},   // keypad .
    {evdev(86), 10},   // the extra key of ISO keyboards
    {evdev(87), 103},  // F11
    {evdev(88), 111},  // F12
    {evdev(96), 76},   // keypad Enter
    {evdev(97), 62},   // right Control
    {evdev(98), 75},   // keypad /
    {evdev(100), 61},  // right Alt = right Option
    {evdev(102), 115}, // Home
    {evdev(103), 126}, // Up
    {evdev(104), 116}, // Page Up
    {evdev(105), 123}, // Left
    {evdev(106), 124}, // Right
    {evdev(107), 119}, // End
    {evdev(108), 125}, // Down
    {evdev(109), 121}, // Page Down
    {evdev(110), 114}, // Insert = Help
    {evdev(111), 117}, // forward Delete
    {evdev(117), 81},  // keypad =
    {evdev(125), 55},  // left Super = left Command
    {evdev(126), 54},  // right Super = right Command
    {evdev(183), 105}, // F13
    {evdev(184), 107}, // F14
    {evdev(185), 113}, // F15
    {evdev(186), 106}, // F16
    {evdev(187), 64},  // F17
    {evdev(188), 79},  // F18
    {evdev(189), 80},  // F19
    {evdev(190), 90},  // F20
});

} // namespace

std::optional<std::uint16_t> toKeyCode(std::uint32_t x11KeyCode)
{
    const auto pair = std::find_if(kTable.begin(), kTable.end(),
                                   [&](const Pair &entry) { return entry.x11KeyCode == x11KeyCode; });
    if (pair == kTable.end())
        return std::nullopt;
    return pair->keyCode;
}

std::optional<std::uint32_t> toX11KeyCode(std::uint16_t keyCode)
{
    const auto pair = std::find_if(kTable.begin(), kTable.end(),
                                   [&](const Pair &entry) { return entry.keyCode == keyCode; });
    if (pair == kTable.end())
        return std::nullopt;
    return pair->x11KeyCode;
}

std::vector<std::uint16_t> heldKeys(const std::uint8_t *keymap)
{
    std::vector<std::uint16_t> held;
    for (std::uint32_t x11KeyCode = 8; x11KeyCode < 256; ++x11KeyCode) {
        if (!(keymap[x11KeyCode / 8] & (1u << (x11KeyCode % 8))))
            continue;
        if (const std::optional<std::uint16_t> keyCode = toKeyCode(x11KeyCode); keyCode && *keyCode != keycodes::kCapsLock)
            held.push_back(*keyCode);
    }
    return held;
}

const Pair *begin()
{
    return kTable.data();
}

const Pair *end()
{
    return kTable.data() + kTable.size();
}

} // namespace talvenor::x11keycodes
