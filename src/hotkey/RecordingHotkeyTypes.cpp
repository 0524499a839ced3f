/*
 * Sorts a hotkey configuration into its kind and converts interaction modes to and from their
 * stored text, both directions reading one table.
 */
#include "hotkey/RecordingHotkeyTypes.h"

#include "hotkey/HotkeyConfig.h"

namespace talvenor {

namespace {

struct ModeName {
    RecordingHotkeyInteractionMode mode;
    const char *rawValue;
};

// Saved preferences hold these strings: renaming "hold" would make a choice already stored read
// back as toggle.
constexpr ModeName kModeNames[] = {
    {RecordingHotkeyInteractionMode::hold, "hold"},
    {RecordingHotkeyInteractionMode::toggle, "toggle"},
};

} // namespace

RecordingHotkeyKind recordingHotkeyKind(const HotkeyConfig &config)
{
    // Fn is tested first, so a configuration with both flags set counts as fn.
    if (config.isFnKey)
        return RecordingHotkeyKind::fn;
    if (config.isModifierOnly)
        return RecordingHotkeyKind::modifierOnly;
    return RecordingHotkeyKind::combination;
}

namespace recordingHotkeyInteractionMode {

QString rawValue(RecordingHotkeyInteractionMode mode)
{
    for (const ModeName &name : kModeNames) {
        if (name.mode == mode)
            return QLatin1String(name.rawValue);
    }
    // Reached only by a mode without a table row, so a new enumerator needs one.
    Q_UNREACHABLE();
}

std::optional<RecordingHotkeyInteractionMode> fromRawValue(const QString &rawValue)
{
    for (const ModeName &name : kModeNames) {
        if (rawValue == QLatin1String(name.rawValue))
            return name.mode;
    }
    return std::nullopt;
}

} // namespace recordingHotkeyInteractionMode

} // namespace talvenor
