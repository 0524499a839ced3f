#pragma once

#include "platform/KeyEvent.h"
#include "platform/KeyboardLayout.h"

#include "hotkey/HotkeyConfig.h"
#include "hotkey/HotkeyKeycap.h"

#include <ostream>

namespace talvenor {
void PrintTo(const HotkeyConfig &config, std::ostream *out);
}

namespace talvenor::testing {

// The "us" layout compiled by xkbcommon, the same on every machine.
const KeyboardLayout &usLayout();

// Events in the program's key space, as a tap reports them.
KeyEvent keyDown(std::uint16_t keyCode, std::uint64_t flags = 0, std::uint32_t userData = 0);
KeyEvent keyUp(std::uint16_t keyCode, std::uint64_t flags = 0);
KeyEvent flagsChanged(std::uint16_t keyCode, std::uint64_t flags);
KeyEvent mouseDown(KeyEventType type = KeyEventType::LeftMouseDown);
// The event as the tap reports it when the program's own synthesiser posted it.
KeyEvent own(KeyEvent event);

// Flags of held keys, class bit and device bit together.
inline constexpr std::uint64_t kLeftOptionHeld = keyflags::kOption | keyflags::kLeftOptionDevice;
inline constexpr std::uint64_t kRightOptionHeld = keyflags::kOption | keyflags::kRightOptionDevice;
inline constexpr std::uint64_t kLeftCommandHeld = keyflags::kCommand | keyflags::kLeftCommandDevice;
inline constexpr std::uint64_t kLeftShiftHeld = keyflags::kShift | keyflags::kLeftShiftDevice;

inline constexpr std::uint16_t kKeyA = 0;
inline constexpr std::uint16_t kKeyK = 40;

// X11 keycodes, as Qt reports them in nativeScanCode under xcb.
inline constexpr quint32 kX11Escape = 9;
inline constexpr quint32 kX11LeftControl = 37;
inline constexpr quint32 kX11K = 45;
inline constexpr quint32 kX11LeftShift = 50;
inline constexpr quint32 kX11LeftAlt = 64;
inline constexpr quint32 kX11RightAlt = 108;

// A modifier keycap of either side, named as the keycaps name it.
inline HotkeyKeycap modifierKeycap(HotkeyKeycap::Kind kind)
{
    return {kind, std::nullopt, std::nullopt, HotkeyKeycap::keyName(kind)};
}

} // namespace talvenor::testing
