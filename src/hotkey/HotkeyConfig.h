#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace talvenor {

class KeyboardLayout;
class PreferenceStore;
struct HotkeyKeycap;

// The recording hotkey: the Fn key alone, one Option key alone (modifier-only), or an ordinary
// key with at least one modifier (a combination). Key codes and flags are in the program's key
// space (platform/KeyEvent.h). Whether a value is usable is HotkeyConfigurationPolicy's call.
struct HotkeyConfig {
    std::uint16_t keyCode = 0;             // 0xFFFF for the Fn hotkey
    std::uint64_t modifierFlags = 0;       // only the class bits matter
    std::uint64_t modifierDeviceMask = 0;  // left/right device bits, 0 when not recorded
    bool isFnKey = false;
    bool isModifierOnly = false;
    QString displayString;

    bool operator==(const HotkeyConfig &) const = default;

    // Left Option alone: the hotkey of a new installation and the fallback for unreadable
    // stored values. Its display string is localised once, when first asked for.
    static const HotkeyConfig &defaultConfig();
    static const HotkeyConfig &fnPreset();

    // The stored value as it is (not validated), or the default when absent or unreadable.
    static HotkeyConfig load(const PreferenceStore &store);
    static void save(const HotkeyConfig &config, PreferenceStore &store);
    static QByteArray encode(const HotkeyConfig &config);
    static std::optional<HotkeyConfig> decode(const QByteArray &data);

    // The class bits of the flags joined with those the device mask implies; nothing else.
    static std::uint64_t effectiveModifierFlags(const HotkeyConfig &config);
    // A usable combination reduced to class flags with a fresh display string; anything else
    // unchanged.
    static HotkeyConfig normalized(const HotkeyConfig &config, const KeyboardLayout &layout);

    static std::uint64_t modifierDeviceBit(std::uint16_t keyCode);
    static QString modifierKeyName(std::uint16_t keyCode);
    // The names Linux keyboards print on the modifiers present ("Ctrl", "Alt", "Shift", "Super"),
    // in that order, joined by "+"; empty when none is present.
    static QString modifierSymbols(std::uint64_t flags);
    static QString keyLabel(std::uint16_t keyCode, const KeyboardLayout &layout);
    static QString layoutKeyLabel(std::uint16_t keyCode, const KeyboardLayout &layout);
    // The modifiers' names and the key's label joined by "+", as Linux desktops write shortcuts:
    // "Ctrl+Alt+K".
    static QString makeDisplayString(std::uint16_t keyCode, std::uint64_t flags, const KeyboardLayout &layout);

    // The keys that draw this hotkey, in order (defined with HotkeyKeycap).
    static std::vector<HotkeyKeycap> keycaps(const HotkeyConfig &config, const KeyboardLayout &layout);
};

} // namespace talvenor
