/*
 * Loads the mode once at construction and afterwards answers from memory, writing to the store
 * only when setMode brings a different value.
 */
#include "hotkey/RecordingHotkeyInteractionSettings.h"

#include "hotkey/HotkeyPreferenceKeys.h"
#include "platform/PreferenceStore.h"

namespace talvenor {

RecordingHotkeyInteractionSettings::RecordingHotkeyInteractionSettings(PreferenceStore &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    const QVariant stored = m_defaults.value(QLatin1String(hotkeyPreferenceKeys::kRecordingHotkeyInteractionMode));
    // The type check comes first because toString() would convert other stored types to text.
    m_mode = stored.typeId() == QMetaType::QString
            && recordingHotkeyInteractionMode::fromRawValue(stored.toString()) == RecordingHotkeyInteractionMode::hold
        ? RecordingHotkeyInteractionMode::hold
        : RecordingHotkeyInteractionMode::toggle;
}

void RecordingHotkeyInteractionSettings::setMode(RecordingHotkeyInteractionMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    // Directly connected slots already see the new mode() here, but the store still holds the old
    // value until they return.
    Q_EMIT modeChanged(mode);
    m_defaults.setValue(QLatin1String(hotkeyPreferenceKeys::kRecordingHotkeyInteractionMode),
                        recordingHotkeyInteractionMode::rawValue(mode));
}

} // namespace talvenor
