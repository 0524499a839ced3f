#pragma once

#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace talvenor {

class LanguageManager;

// One keyboard key drawn for a hotkey.
struct HotkeyKeycap {
    enum class Kind { control, option, shift, command, function, character, space };
    enum class Side { left, right };

    Kind kind = Kind::character;
    std::optional<Side> side;              // only when the side of a pair matters
    std::optional<std::uint16_t> keyCode;  // none for a modifier taken from class flags
    QString label;

    bool operator==(const HotkeyKeycap &) const = default;

    // "<kind>-<side or any>-<key code or modifier>", e.g. "command-left-55".
    QString identity() const;

    static QString rawValue(Kind kind);
    // What a PC keyboard prints on a modifier key: "Ctrl", "Alt", "Shift", "Super". The
    // modifier keycaps carry it as their label.
    static QString keyName(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString &rawValue);
    static QString rawValue(Side side);
    static std::optional<Side> sideFromRawValue(const QString &rawValue);

    // The sided keycap of one of the eight modifier keys; none for any other key.
    static std::optional<HotkeyKeycap> modifierKeycap(std::uint16_t keyCode);
    // One side-less keycap per class bit, in the order control, option, shift, command.
    static std::vector<HotkeyKeycap> modifierKeycaps(std::uint64_t flags);
    // The modifiers held while recording: one key keeps its side, two or more lose it.
    static std::vector<HotkeyKeycap> heldModifierKeycaps(const QSet<std::uint16_t> &keyCodes);
    // Every non-space keycap in one group (left out when empty), then each space key alone.
    static std::vector<std::vector<HotkeyKeycap>> layoutGroups(const std::vector<HotkeyKeycap> &keycaps);
    // What a screen reader says for the keycap, in the language of `language`.
    static QString accessibilityLabel(const HotkeyKeycap &keycap, const LanguageManager &language);
};

} // namespace talvenor
