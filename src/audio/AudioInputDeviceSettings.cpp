/*
 * Keeps the microphone preferences in an immutable in-memory snapshot and writes each change
 * through to the preference store. The constructor fills the first snapshot from the store, and
 * from then on the getters read only the snapshot. A setter publishes a modified copy, then writes
 * the store, then emits its signals, so a slot already sees the new value in both places if the
 * write succeeded. The mutex guards the snapshot pointer alone and is released before the store is
 * touched or a signal is emitted.
 */
#include "audio/AudioInputDeviceSettings.h"

#include "audio/AudioInputRouteRecords.h"
#include "audio/AudioLogging.h"
#include "audio/AudioSettingsKeys.h"
#include "platform/PreferenceStore.h"

#include <QMutexLocker>

namespace talvenor {

namespace keys = audioSettingsKeys;

namespace {

// Falls back when the key is missing or holds another type, because neither yields a QString
// variant. A stored empty string is a string and is returned as it is.
QString readString(const PreferenceStore &store, const char *key, const QString &fallback)
{
    const QVariant value = store.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

} // namespace

AudioInputDeviceSettings::AudioInputDeviceSettings(PreferenceStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    // Filled completely before it becomes m_snapshot. No lock is needed, since no other thread can
    // reach the object during construction.
    auto initial = std::make_shared<Snapshot>();
    initial->selectedAudioInputDeviceId = readString(store, keys::kSelectedAudioInputDeviceId, kSystemDefaultDeviceId);
    initial->preferredAudioInputDeviceId = readString(store, keys::kPreferredAudioInputDeviceId, kSystemDefaultDeviceId);
    initial->preferredAudioInputDeviceName = readString(store, keys::kPreferredAudioInputDeviceName, kSystemDefaultDeviceName);
    initial->preferredAudioInputDeviceManufacturer = readString(store, keys::kPreferredAudioInputDeviceManufacturer, {});
    initial->preferredAudioInputDeviceModelID = readString(store, keys::kPreferredAudioInputDeviceModelID, {});
    // This read can also modify the store: a value found only under the legacy key is moved to the
    // new one.
    initial->suppressPreferredDeviceOfflineReminder = readBoolPreferenceMigratingInvertedKey(
        store, QLatin1String(keys::kSuppressPreferredDeviceOfflineReminder),
        QLatin1String(keys::kLegacyCheckPreferredDeviceOnStartup));
    initial->showMicrophoneIndicator = readBoolPreferenceDefaultingTrue(store, QLatin1String(keys::kShowMicrophoneIndicator));
    m_snapshot = std::move(initial);
}

std::shared_ptr<const AudioInputDeviceSettings::Snapshot> AudioInputDeviceSettings::snapshot() const
{
    // The lock covers just the copy of the pointer. The caller's shared_ptr keeps that snapshot
    // alive and unchanged even if a setter publishes a newer one meanwhile.
    QMutexLocker locker(&m_snapshotMutex);
    return m_snapshot;
}

bool AudioInputDeviceSettings::storesPreferredIdentity(const QString &deviceId, const QString &name,
                                                       const QString &manufacturer, const QString &modelID) const
{
    // One snapshot serves all four comparisons, so a change published in between cannot mix two
    // states.
    const std::shared_ptr<const Snapshot> values = snapshot();
    if (values->preferredAudioInputDeviceId != deviceId || values->preferredAudioInputDeviceName != name
        || values->preferredAudioInputDeviceManufacturer != manufacturer
        || values->preferredAudioInputDeviceModelID != modelID)
        return false;
    // Equal values are not enough, because the constructor substitutes defaults for absent keys. A
    // default name can match the argument while nothing is stored, and the identity must then
    // still count as not stored.
    for (const char *key : {keys::kPreferredAudioInputDeviceId, keys::kPreferredAudioInputDeviceName,
                            keys::kPreferredAudioInputDeviceManufacturer, keys::kPreferredAudioInputDeviceModelID}) {
        if (!m_store.contains(QLatin1String(key)))
            return false;
    }
    return true;
}

// Copy-on-write: the current snapshot is copied, changed and swapped in under one lock, so two
// concurrent updates cannot lose each other's field. `mutate` must not call a getter or
// snapshot(), since the mutex is not recursive and would deadlock.
template <typename Mutate>
void AudioInputDeviceSettings::update(Mutate mutate)
{
    QMutexLocker locker(&m_snapshotMutex);
    auto next = std::make_shared<Snapshot>(*m_snapshot);
    mutate(*next);
    m_snapshot = std::move(next);
}

void AudioInputDeviceSettings::write(const char *key, const QVariant &value)
{
    // A failed write is only logged. The snapshot keeps the new value, so memory and store differ
    // until a later write succeeds.
    if (!m_store.setValue(QLatin1String(key), value))
        qCWarning(lcAudio) << "Could not store the microphone preference" << key;
}

void AudioInputDeviceSettings::setSelectedAudioInputDeviceId(const QString &deviceId)
{
    // Read before update(), since afterwards the snapshot would already hold the new value and no
    // change would be detected.
    const QString old = selectedAudioInputDeviceId();
    update([&](Snapshot &s) { s.selectedAudioInputDeviceId = deviceId; });
    write(keys::kSelectedAudioInputDeviceId, deviceId);
    if (old == deviceId)
        return;
    Q_EMIT selectedAudioInputDeviceIdChanged();
    Q_EMIT fallbackDeviceSettingChanged();
}

// Changes the identifier alone. Name, manufacturer and model keep their values until their own
// setters run, so a slot on these signals can read the new identifier beside the old name.
void AudioInputDeviceSettings::setPreferredAudioInputDeviceId(const QString &deviceId)
{
    const QString old = preferredAudioInputDeviceId();
    update([&](Snapshot &s) { s.preferredAudioInputDeviceId = deviceId; });
    write(keys::kPreferredAudioInputDeviceId, deviceId);
    if (old == deviceId)
        return;
    Q_EMIT preferredAudioInputDeviceIdChanged();
    Q_EMIT preferredDeviceSettingChanged();
}

void AudioInputDeviceSettings::setPreferredAudioInputDeviceName(const QString &name)
{
    // The route choice refreshes the identity on every start; an unchanged value is not rewritten.
    if (preferredAudioInputDeviceName() == name && m_store.contains(QLatin1String(keys::kPreferredAudioInputDeviceName)))
        return;
    // Also reached when the value is equal but its key is absent, so a default gets written once
    // and the signal is emitted although the text did not change.
    update([&](Snapshot &s) { s.preferredAudioInputDeviceName = name; });
    write(keys::kPreferredAudioInputDeviceName, name);
    Q_EMIT preferredAudioInputDeviceNameChanged();
}

void AudioInputDeviceSettings::setPreferredAudioInputDeviceManufacturer(const QString &manufacturer)
{
    // The route choice refreshes the identity on every start; an unchanged value is not rewritten.
    if (preferredAudioInputDeviceManufacturer() == manufacturer && m_store.contains(QLatin1String(keys::kPreferredAudioInputDeviceManufacturer)))
        return;
    update([&](Snapshot &s) { s.preferredAudioInputDeviceManufacturer = manufacturer; });
    write(keys::kPreferredAudioInputDeviceManufacturer, manufacturer);
    Q_EMIT preferredAudioInputDeviceManufacturerChanged();
}

void AudioInputDeviceSettings::setPreferredAudioInputDeviceModelID(const QString &modelID)
{
    // The route choice refreshes the identity on every start; an unchanged value is not rewritten.
    if (preferredAudioInputDeviceModelID() == modelID && m_store.contains(QLatin1String(keys::kPreferredAudioInputDeviceModelID)))
        return;
    update([&](Snapshot &s) { s.preferredAudioInputDeviceModelID = modelID; });
    write(keys::kPreferredAudioInputDeviceModelID, modelID);
    Q_EMIT preferredAudioInputDeviceModelIDChanged();
}

void AudioInputDeviceSettings::setSuppressPreferredDeviceOfflineReminder(bool suppress)
{
    // The store is written either way; this comparison only decides whether the signal follows.
    const bool changed = suppressPreferredDeviceOfflineReminder() != suppress;
    update([&](Snapshot &s) { s.suppressPreferredDeviceOfflineReminder = suppress; });
    write(keys::kSuppressPreferredDeviceOfflineReminder, suppress);
    if (changed)
        Q_EMIT suppressPreferredDeviceOfflineReminderChanged();
}

void AudioInputDeviceSettings::setShowMicrophoneIndicator(bool show)
{
    const bool changed = showMicrophoneIndicator() != show;
    update([&](Snapshot &s) { s.showMicrophoneIndicator = show; });
    write(keys::kShowMicrophoneIndicator, show);
    if (changed)
        Q_EMIT showMicrophoneIndicatorChanged();
}

bool AudioInputDeviceSettings::readBoolPreferenceMigratingInvertedKey(PreferenceStore &store, const QString &key,
                                                                      const QString &legacyKey)
{
    // An existing new key wins, and a legacy key beside it is neither read nor removed.
    if (store.contains(key))
        return store.value(key).toBool();
    if (store.contains(legacyKey)) {
        // The two keys have opposite meanings: a legacy true gives false here, and a legacy false
        // gives true.
        const bool value = !store.value(legacyKey).toBool();
        store.setValue(key, value);
        store.remove(legacyKey);
        return value;
    }
    return false;
}

bool AudioInputDeviceSettings::readBoolPreferenceDefaultingTrue(const PreferenceStore &store, const QString &key)
{
    // The type is tested because toBool() on a missing value gives false, which would turn the
    // default off.
    const QVariant value = store.value(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

} // namespace talvenor
