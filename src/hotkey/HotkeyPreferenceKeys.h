#pragma once

// Every preference key the hotkey input reads or writes.
namespace talvenor::hotkeyPreferenceKeys {

// The recorded hotkey, JSON data (no product prefix, for compatibility with older installs).
inline constexpr auto kCustomHotkey = "customHotkey";
// "hold" or "toggle".
inline constexpr auto kRecordingHotkeyInteractionMode = "Talvenor.recordingHotkeyInteractionMode";

} // namespace talvenor::hotkeyPreferenceKeys
