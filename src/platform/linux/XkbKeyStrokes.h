#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct xkb_keymap;
struct xkb_state;

namespace talvenor {

// The part of the X server's keyboard state that decides which character a key types: the
// groups (the layout in force) and the latched and locked modifiers (Caps Lock, Num Lock).
// Held modifiers are left out: whoever types lifts them first.
struct XkbKeyboardState {
    std::int32_t baseGroup = 0;
    std::int32_t latchedGroup = 0;
    std::int32_t lockedGroup = 0;
    std::uint32_t latchedModifiers = 0;
    std::uint32_t lockedModifiers = 0;
    bool operator==(const XkbKeyboardState &) const = default;
};

// One character typed with the layout's own keys: the key, and the modifier keys held around it
// (pressed in this order before it, released in the opposite order after it).
struct LayoutKeyStroke {
    std::uint8_t keyCode = 0;
    std::vector<std::uint8_t> modifierKeys;
    bool operator==(const LayoutKeyStroke &) const = default;
};

// Which key of a keymap types a character in one keyboard state. Every keysym the keymap holds
// counts, in every group and at every level, in its legacy form (Cyrillic_a) as in its Unicode
// form (U0430); a stroke is offered only when the state, with the layout's own Shift and level
// three keys pressed as the stroke says, makes the key type exactly that character, as the
// receiving program will work it out. Keypad keys are left out: their character depends on Num
// Lock, and programs take them for other keys. Keys in `excludedKeyCodes` (those bound for a
// while by whoever types) never count. Not thread-safe; one per keymap and state.
class XkbKeyStrokes {
public:
    XkbKeyStrokes(xkb_keymap *keymap, const XkbKeyboardState &state, const std::vector<std::uint8_t> &excludedKeyCodes);
    ~XkbKeyStrokes();
    XkbKeyStrokes(const XkbKeyStrokes &) = delete;
    XkbKeyStrokes &operator=(const XkbKeyStrokes &) = delete;

    // The stroke with the fewest modifier keys; none when the keymap cannot type the character
    // in this state. '\n' and '\r' are typed with Return, '\t' with Tab.
    std::optional<LayoutKeyStroke> strokeFor(char32_t character) const;

private:
    struct StateDeleter {
        void operator()(xkb_state *state) const;
    };
    // The state with some of the layout's modifier keys held: each stroke is tried under these.
    struct Chord {
        std::vector<std::uint8_t> modifierKeys;
        std::unique_ptr<xkb_state, StateDeleter> state;
    };

    // Every key holding a keysym that denotes the character, lowest first.
    std::unordered_map<char32_t, std::vector<std::uint8_t>> m_keysByCharacter;
    std::vector<Chord> m_chords;
};

} // namespace talvenor
