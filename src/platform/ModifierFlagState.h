#pragma once

#include <cstdint>

namespace talvenor {

// The modifier flags (class and device bits, Caps Lock, Fn) implied by the modifier keys
// currently held, for backends that see key presses but no flags of their own.
class ModifierFlagState {
public:
    // Takes one press or release into account; true when the key is a modifier key (Caps Lock
    // and Fn included), whose events are flag changes rather than key downs and ups.
    bool apply(std::uint16_t keyCode, bool isPress);
    static bool isModifierKey(std::uint16_t keyCode);
    std::uint64_t flags() const { return m_flags; }
    void reset() { m_flags = 0; }

private:
    std::uint64_t m_flags = 0;
};

} // namespace talvenor
