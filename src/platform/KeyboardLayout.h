#pragma once

#include <QString>

#include <cstdint>

namespace talvenor {

// The keyboard layout the user types with.
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;

    // What the key types without modifiers in the active layout group (not upper-cased);
    // empty when the layout gives the key no printable character.
    virtual QString keyCharacter(std::uint16_t keyCode) const = 0;
    // Whether some key of the keyboard reports Fn. Most keyboards handle Fn in their firmware,
    // and then no Fn hotkey can ever fire.
    virtual bool hasFnKey() const { return false; }
};

} // namespace talvenor
