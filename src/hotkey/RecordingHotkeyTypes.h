#pragma once

#include <QString>

#include <array>
#include <optional>

namespace talvenor {

struct HotkeyConfig;

// What the hotkey did physically: went down, came up, or became a modifier of another key.
enum class RecordingHotkeyPhysicalEvent { down, up, usedAsModifier };

// Where the recording actually is, as the caller knows it.
enum class RecordingHotkeyRecordingPhase { idle, starting, active };

enum class RecordingHotkeyAction { none, start, stopAndTranscribe, cancel };

enum class RecordingHotkeyKind { fn, modifierOnly, combination };

RecordingHotkeyKind recordingHotkeyKind(const HotkeyConfig &config);

// Hold: record while the key is held. Toggle: one press starts, the next press stops.
enum class RecordingHotkeyInteractionMode { hold, toggle };

namespace recordingHotkeyInteractionMode {
inline constexpr std::array kAllCases{RecordingHotkeyInteractionMode::hold, RecordingHotkeyInteractionMode::toggle};
QString rawValue(RecordingHotkeyInteractionMode mode);
std::optional<RecordingHotkeyInteractionMode> fromRawValue(const QString &rawValue);
} // namespace recordingHotkeyInteractionMode

} // namespace talvenor
