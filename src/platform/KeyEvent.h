#pragma once

#include <QMetaType>

#include <cstdint>

namespace talvenor {

// One keyboard or mouse event seen system-wide, in the program's own key space: key codes are
// the virtual key codes the hotkey settings store ("customHotkey"), flags use the event-flag
// layout below. Backends translate their native codes into this space; a key with no
// counterpart never becomes a KeyEvent.
enum class KeyEventType : int {
    LeftMouseDown = 1,
    RightMouseDown = 3,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    OtherMouseDown = 25,
};

// A set of event types, one bit per type number (bit 1 << type).
using KeyEventMask = std::uint64_t;

constexpr KeyEventMask keyEventMaskBit(KeyEventType type)
{
    return KeyEventMask{1} << static_cast<int>(type);
}

constexpr bool keyEventMaskContains(KeyEventMask mask, KeyEventType type)
{
    return (mask & keyEventMaskBit(type)) != 0;
}

namespace keyflags {
// Class bits: which kind of modifier is held, whatever its side.
inline constexpr std::uint64_t kAlphaShift = 0x10000; // Caps Lock is on
inline constexpr std::uint64_t kShift = 0x20000;
inline constexpr std::uint64_t kControl = 0x40000;
inline constexpr std::uint64_t kOption = 0x80000;
inline constexpr std::uint64_t kCommand = 0x100000;
inline constexpr std::uint64_t kClassMask = 0x1E0000;
inline constexpr std::uint64_t kFunction = 0x800000;
// Device bits: which physical modifier key is held.
inline constexpr std::uint64_t kLeftControlDevice = 0x01;
inline constexpr std::uint64_t kLeftShiftDevice = 0x02;
inline constexpr std::uint64_t kRightShiftDevice = 0x04;
inline constexpr std::uint64_t kLeftCommandDevice = 0x08;
inline constexpr std::uint64_t kRightCommandDevice = 0x10;
inline constexpr std::uint64_t kLeftOptionDevice = 0x20;
inline constexpr std::uint64_t kRightOptionDevice = 0x40;
inline constexpr std::uint64_t kRightControlDevice = 0x2000;
inline constexpr std::uint64_t kDeviceMask = 0x207F;
} // namespace keyflags

// Virtual key codes of the keys the listener and the layout care about by name.
namespace keycodes {
inline constexpr std::uint16_t kReturn = 36;
inline constexpr std::uint16_t kTab = 48;
inline constexpr std::uint16_t kSpace = 49;
inline constexpr std::uint16_t kDelete = 51;
inline constexpr std::uint16_t kEscape = 53;
inline constexpr std::uint16_t kRightCommand = 54;
inline constexpr std::uint16_t kLeftCommand = 55;
inline constexpr std::uint16_t kLeftShift = 56;
inline constexpr std::uint16_t kCapsLock = 57;
inline constexpr std::uint16_t kLeftOption = 58;
inline constexpr std::uint16_t kLeftControl = 59;
inline constexpr std::uint16_t kRightShift = 60;
inline constexpr std::uint16_t kRightOption = 61;
inline constexpr std::uint16_t kRightControl = 62;
inline constexpr std::uint16_t kFunction = 63;
inline constexpr std::uint16_t kFnHotkey = 0xFFFF; // the key code stored for an Fn hotkey
} // namespace keycodes

struct KeyEvent {
    KeyEventType type = KeyEventType::KeyDown;
    std::uint16_t keyCode = 0;        // meaningless for mouse downs
    std::uint64_t flags = 0;          // modifier state after the event
    std::uint32_t sourceUserData = 0; // the tag the program's own synthesiser gave the event, else 0

    bool operator==(const KeyEvent &) const = default;
};

} // namespace talvenor

Q_DECLARE_METATYPE(talvenor::KeyEvent)
