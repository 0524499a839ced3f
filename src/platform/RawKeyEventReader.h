#pragma once

#include "platform/KeyEvent.h"
#include "platform/ModifierFlagState.h"

#include <cstdint>

namespace talvenor {

// The key events of a tap that sees raw presses and releases without any modifier state: the
// flags are rebuilt from the modifier keys the user holds. A key the program posted itself (it
// carries the synthetic-event tag) never changes them: its own Shift for a capital is not the
// user's, and what it types while the user holds a key leaves that key held in the flags.
class RawKeyEventReader {
public:
    KeyEvent read(std::uint16_t keyCode, bool isPress, std::uint32_t sourceUserData);
    // A modifier key that was already down when the tap began to listen.
    void noteHeld(std::uint16_t keyCode) { m_userModifiers.apply(keyCode, true); }
    std::uint64_t flags() const { return m_userModifiers.flags(); }
    void reset() { m_userModifiers.reset(); }

private:
    ModifierFlagState m_userModifiers;
};

} // namespace talvenor
