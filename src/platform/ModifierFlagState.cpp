/*
 * Folds single key presses and releases into one flag word, using a table that ties each sided
 * modifier key to its class bit and its own device bit. The word is only as right as the sequence
 * fed in: a missed release leaves its bits set until that key's next release or a reset. Caps Lock
 * and Fn have no device bit here and are handled before the table.
 */
#include "platform/ModifierFlagState.h"

#include "platform/KeyEvent.h"

namespace talvenor {

namespace {

struct ModifierKey {
    std::uint16_t keyCode;
    std::uint64_t classBit;
    std::uint64_t deviceBit;
};

constexpr ModifierKey kModifierKeys[] = {
    {keycodes::kRightCommand, keyflags::kCommand, keyflags::kRightCommandDevice},
    {keycodes::kLeftCommand, keyflags::kCommand, keyflags::kLeftCommandDevice},
    {keycodes::kLeftShift, keyflags::kShift, keyflags::kLeftShiftDevice},
    {keycodes::kLeftOption, keyflags::kOption, keyflags::kLeftOptionDevice},
    {keycodes::kLeftControl, keyflags::kControl, keyflags::kLeftControlDevice},
    {keycodes::kRightShift, keyflags::kShift, keyflags::kRightShiftDevice},
    {keycodes::kRightOption, keyflags::kOption, keyflags::kRightOptionDevice},
    {keycodes::kRightControl, keyflags::kControl, keyflags::kRightControlDevice},
};

} // namespace

bool ModifierFlagState::isModifierKey(std::uint16_t keyCode)
{
    // A press on a throwaway state gives the answer, so both methods agree on which keys are
    // modifiers.
    ModifierFlagState probe;
    return probe.apply(keyCode, true);
}

bool ModifierFlagState::apply(std::uint16_t keyCode, bool isPress)
{
    if (keyCode == keycodes::kCapsLock) {
        // Caps Lock is a lock: each press toggles it, releases change nothing.
        if (isPress)
            m_flags ^= keyflags::kAlphaShift;
        return true;
    }
    if (keyCode == keycodes::kFunction) {
        m_flags = isPress ? (m_flags | keyflags::kFunction) : (m_flags & ~keyflags::kFunction);
        return true;
    }
    for (const ModifierKey &key : kModifierKeys) {
        if (key.keyCode != keyCode)
            continue;
        if (isPress) {
            m_flags |= key.deviceBit | key.classBit;
        } else {
            // With both Shifts held the flags are 0x20006; releasing the left leaves 0x20004,
            // since the right's 0x04 keeps the class bit, and releasing the right then gives 0.
            m_flags &= ~key.deviceBit;
            // The class bit stays while the key of the other side still holds it.
            bool otherSideHeld = false;
            for (const ModifierKey &other : kModifierKeys) {
                if (other.classBit == key.classBit && other.keyCode != keyCode && (m_flags & other.deviceBit))
                    otherSideHeld = true;
            }
            if (!otherSideHeld)
                m_flags &= ~key.classBit;
        }
        return true;
    }
    return false;
}

} // namespace talvenor
