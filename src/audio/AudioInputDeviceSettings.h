#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

namespace talvenor {

class PreferenceStore;

// The user's microphone choices, each kept in the shared preference store.
//
// Fields are set on the main thread. Capture tasks on other threads read `snapshot()`, an
// immutable copy published under a mutex after every change, never the fields themselves.
class AudioInputDeviceSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedAudioInputDeviceId READ selectedAudioInputDeviceId WRITE setSelectedAudioInputDeviceId NOTIFY selectedAudioInputDeviceIdChanged)
    Q_PROPERTY(QString preferredAudioInputDeviceId READ preferredAudioInputDeviceId WRITE setPreferredAudioInputDeviceId NOTIFY preferredAudioInputDeviceIdChanged)
    Q_PROPERTY(QString preferredAudioInputDeviceName READ preferredAudioInputDeviceName WRITE setPreferredAudioInputDeviceName NOTIFY preferredAudioInputDeviceNameChanged)
    Q_PROPERTY(QString preferredAudioInputDeviceManufacturer READ preferredAudioInputDeviceManufacturer WRITE setPreferredAudioInputDeviceManufacturer NOTIFY preferredAudioInputDeviceManufacturerChanged)
    Q_PROPERTY(QString preferredAudioInputDeviceModelID READ preferredAudioInputDeviceModelID WRITE setPreferredAudioInputDeviceModelID NOTIFY preferredAudioInputDeviceModelIDChanged)
    Q_PROPERTY(bool suppressPreferredDeviceOfflineReminder READ suppressPreferredDeviceOfflineReminder WRITE setSuppressPreferredDeviceOfflineReminder NOTIFY suppressPreferredDeviceOfflineReminderChanged)
    Q_PROPERTY(bool showMicrophoneIndicator READ showMicrophoneIndicator WRITE setShowMicrophoneIndicator NOTIFY showMicrophoneIndicatorChanged)
public:
    struct Snapshot {
        QString selectedAudioInputDeviceId;
        QString preferredAudioInputDeviceId;
        QString preferredAudioInputDeviceName;
        QString preferredAudioInputDeviceManufacturer;
        QString preferredAudioInputDeviceModelID;
        bool suppressPreferredDeviceOfflineReminder = false;
        bool showMicrophoneIndicator = true;
    };

    // `store` is the shared preference store and must outlive the settings.
    explicit AudioInputDeviceSettings(PreferenceStore &store, QObject *parent = nullptr);

    // The current values as one immutable copy; any thread.
    std::shared_ptr<const Snapshot> snapshot() const;

    QString selectedAudioInputDeviceId() const { return snapshot()->selectedAudioInputDeviceId; }
    QString preferredAudioInputDeviceId() const { return snapshot()->preferredAudioInputDeviceId; }
    QString preferredAudioInputDeviceName() const { return snapshot()->preferredAudioInputDeviceName; }
    QString preferredAudioInputDeviceManufacturer() const { return snapshot()->preferredAudioInputDeviceManufacturer; }
    QString preferredAudioInputDeviceModelID() const { return snapshot()->preferredAudioInputDeviceModelID; }
    bool suppressPreferredDeviceOfflineReminder() const { return snapshot()->suppressPreferredDeviceOfflineReminder; }
    bool showMicrophoneIndicator() const { return snapshot()->showMicrophoneIndicator; }

    // Whether the preferred device is stored with exactly this identity, all four fields present
    // in the store; any thread.
    bool storesPreferredIdentity(const QString &deviceId, const QString &name, const QString &manufacturer,
                                 const QString &modelID) const;

    // The two identifiers are written on every set; their change signals below follow only a
    // real change, synchronously, after the value is stored and published.
    void setSelectedAudioInputDeviceId(const QString &deviceId);
    void setPreferredAudioInputDeviceId(const QString &deviceId);
    void setPreferredAudioInputDeviceName(const QString &name);
    void setPreferredAudioInputDeviceManufacturer(const QString &manufacturer);
    void setPreferredAudioInputDeviceModelID(const QString &modelID);
    void setSuppressPreferredDeviceOfflineReminder(bool suppress);
    void setShowMicrophoneIndicator(bool show);

    // The stored boolean under `key`; else the negation of a value under `legacyKey`, which is
    // then written under `key` while the legacy key is removed; else false.
    static bool readBoolPreferenceMigratingInvertedKey(PreferenceStore &store, const QString &key,
                                                       const QString &legacyKey);
    // The stored value when it is a boolean; true otherwise.
    static bool readBoolPreferenceDefaultingTrue(const PreferenceStore &store, const QString &key);

Q_SIGNALS:
    void selectedAudioInputDeviceIdChanged();
    void preferredAudioInputDeviceIdChanged();
    void preferredAudioInputDeviceNameChanged();
    void preferredAudioInputDeviceManufacturerChanged();
    void preferredAudioInputDeviceModelIDChanged();
    void suppressPreferredDeviceOfflineReminderChanged();
    void showMicrophoneIndicatorChanged();

    // The change handling of the identifiers (what was prepared for the old choice is stale).
    void fallbackDeviceSettingChanged();
    void preferredDeviceSettingChanged();

private:
    template <typename Mutate>
    void update(Mutate mutate);
    void write(const char *key, const QVariant &value);

    PreferenceStore &m_store;
    mutable QMutex m_snapshotMutex;
    std::shared_ptr<const Snapshot> m_snapshot; // guarded by m_snapshotMutex
};

} // namespace talvenor
