/*
 * Finds the key and modifier keys that type a given character on the current keyboard layout. The
 * constructor does the slow work: it maps characters to the keys that bear them in any layout or
 * level, then builds one keyboard state per usable modifier chord. strokeFor() takes the candidate
 * keys from that map and asks those states which one really gives the character now, with the
 * locked modifiers and group in force.
 */
#include "platform/linux/XkbKeyStrokes.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace talvenor {

namespace {

// Covers keypad digits as well, so characterOf() gives them no character and a `7` is looked for
// on the other keys.
bool isKeypad(xkb_keysym_t keysym)
{
    return keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_Equal;
}

// The character a keysym types, as programs take it: Return gives a carriage return, which
// stands for every line break.
char32_t characterOf(xkb_keysym_t keysym)
{
    if (keysym == XKB_KEY_NoSymbol || isKeypad(keysym))
        return 0;
    return xkb_keysym_to_utf32(keysym);
}

// Control characters other than line breaks and tabs have no key: Backspace or Escape would do
// something else than type them.
char32_t lookedUpAs(char32_t character)
{
    // Both line break characters share one entry, the one characterOf() gives for Return.
    if (character == U'\n')
        return U'\r';
    if ((character < 0x20 && character != U'\r' && character != U'\t') || character == 0x7f)
        return 0;
    return character;
}

bool isExcluded(const std::vector<std::uint8_t> &excluded, xkb_keycode_t keyCode)
{
    return std::find(excluded.begin(), excluded.end(), keyCode) != excluded.end();
}

} // namespace

void XkbKeyStrokes::StateDeleter::operator()(xkb_state *state) const
{
    xkb_state_unref(state);
}

XkbKeyStrokes::XkbKeyStrokes(xkb_keymap *keymap, const XkbKeyboardState &keyboard,
                             const std::vector<std::uint8_t> &excludedKeyCodes)
{
    const xkb_keycode_t first = xkb_keymap_min_keycode(keymap);
    // Key codes are stored in 8 bits, as X11 has them, so higher ones in the keymap are left out.
    const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 255);
    for (xkb_keycode_t keyCode = first; keyCode <= last; ++keyCode) {
        if (isExcluded(excludedKeyCodes, keyCode))
            continue;
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, keyCode);
        for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, keyCode, layout);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t *keysyms = nullptr;
                // Levels with no keysym or with several are skipped, as they do not stand for a
                // single character.
                if (xkb_keymap_key_get_syms_by_level(keymap, keyCode, layout, level, &keysyms) != 1)
                    continue;
                const char32_t character = characterOf(keysyms[0]);
                if (character == 0)
                    continue;
                std::vector<std::uint8_t> &keys = m_keysByCharacter[character];
                // Key codes are visited in rising order, so a repeat can only be the last one
                // added. A key with the same character on several levels is thus listed once.
                if (keys.empty() || keys.back() != keyCode)
                    keys.push_back(std::uint8_t(keyCode));
            }
        }
    }

    // Builds a state with the keyboard's latches, locks and groups but no modifier held, then
    // presses the given keys in order. Null if xkbcommon cannot create one.
    const auto stateWith = [&](const std::vector<std::uint8_t> &pressed) {
        std::unique_ptr<xkb_state, StateDeleter> state(xkb_state_new(keymap));
        if (!state)
            return state;
        xkb_state_update_mask(state.get(), 0, keyboard.latchedModifiers, keyboard.lockedModifiers,
                              xkb_layout_index_t(keyboard.baseGroup), xkb_layout_index_t(keyboard.latchedGroup),
                              xkb_layout_index_t(keyboard.lockedGroup));
        for (const std::uint8_t key : pressed)
            xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
        return state;
    };
    std::unique_ptr<xkb_state, StateDeleter> plain = stateWith({});
    if (!plain)
        return;
    // The layout's own Shift and level three keys in the group in force; a key that would switch
    // the group as well (a group toggle on Shift) is none of them.
    const xkb_layout_index_t group = xkb_state_serialize_layout(plain.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    // Earlier keysyms win, so a left Shift is preferred to a right one. The candidate is pressed
    // in a trial state and must hold down some modifier there without changing the group.
    const auto findModifier = [&](std::initializer_list<xkb_keysym_t> keysyms) -> std::optional<std::uint8_t> {
        for (const xkb_keysym_t wanted : keysyms) {
            for (xkb_keycode_t keyCode = first; keyCode <= last; ++keyCode) {
                if (isExcluded(excludedKeyCodes, keyCode) || xkb_state_key_get_one_sym(plain.get(), keyCode) != wanted)
                    continue;
                std::unique_ptr<xkb_state, StateDeleter> pressed = stateWith({std::uint8_t(keyCode)});
                if (pressed && xkb_state_serialize_mods(pressed.get(), XKB_STATE_MODS_DEPRESSED) != 0
                    && xkb_state_serialize_layout(pressed.get(), XKB_STATE_LAYOUT_EFFECTIVE) == group)
                    return std::uint8_t(keyCode);
            }
        }
        return std::nullopt;
    };
    const std::optional<std::uint8_t> shift = findModifier({XKB_KEY_Shift_L, XKB_KEY_Shift_R});
    const std::optional<std::uint8_t> levelThree = findModifier({XKB_KEY_ISO_Level3_Shift});
    std::vector<std::vector<std::uint8_t>> chords{{}};
    if (shift)
        chords.push_back({*shift});
    if (levelThree)
        chords.push_back({*levelThree});
    // The order is the order of pressing, in the trial state and in the stroke handed out: level
    // three first, then Shift.
    if (shift && levelThree)
        chords.push_back({*levelThree, *shift});
    // findModifier() reads `plain`, so it must not be called after this move. The empty chord is
    // added here, which is why the loop starts at 1.
    m_chords.push_back({{}, std::move(plain)});
    for (std::size_t i = 1; i < chords.size(); ++i) {
        std::unique_ptr<xkb_state, StateDeleter> state = stateWith(chords[i]);
        // Two keys that pass alone may still switch the group together; such a chord is dropped.
        if (state && xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE) == group)
            m_chords.push_back({chords[i], std::move(state)});
    }
}

XkbKeyStrokes::~XkbKeyStrokes() = default;

std::optional<LayoutKeyStroke> XkbKeyStrokes::strokeFor(char32_t character) const
{
    const char32_t wanted = lookedUpAs(character);
    if (wanted == 0)
        return std::nullopt;
    const auto keys = m_keysByCharacter.find(wanted);
    if (keys == m_keysByCharacter.end())
        return std::nullopt;
    // Chords run from no modifier to both, so the stroke with the fewest keys wins. For `A` on a
    // US layout the plain state gives `a` and the Shift chord matches; with Caps Lock on, the
    // plain state already matches.
    for (const Chord &chord : m_chords) {
        for (const std::uint8_t key : keys->second) {
            // A key held down as part of the chord cannot also be the one struck.
            if (std::find(chord.modifierKeys.begin(), chord.modifierKeys.end(), key) != chord.modifierKeys.end())
                continue;
            if (characterOf(xkb_state_key_get_one_sym(chord.state.get(), key)) == wanted)
                return LayoutKeyStroke{key, chord.modifierKeys};
        }
    }
    return std::nullopt;
}

} // namespace talvenor
