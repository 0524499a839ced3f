/*
 * Holds a boolean that is read from the preference store once, at construction, and written back
 * on each change.
 */
#include "audio/WhisperModeSettings.h"

#include "audio/AudioLogging.h"
#include "audio/AudioSettingsKeys.h"
#include "platform/PreferenceStore.h"

namespace talvenor {

WhisperModeSettings::WhisperModeSettings(PreferenceStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_isEnabled(store.value(QLatin1String(audioSettingsKeys::kWhisperModeEnabled), false).toBool())
{
}

void WhisperModeSettings::setEnabled(bool enabled)
{
    if (enabled == m_isEnabled)
        return;
    m_isEnabled = enabled;
    // The member is already updated, so a slot that calls isEnabled() sees the new value. A failed
    // write leaves the switch changed for this run.
    Q_EMIT isEnabledChanged(enabled);
    if (!m_store.setValue(QLatin1String(audioSettingsKeys::kWhisperModeEnabled), enabled))
        qCWarning(lcAudio) << "Could not store the whisper-mode switch";
}

} // namespace talvenor
