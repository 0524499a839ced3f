#pragma once

#include "audio/AudioInputDevice.h"
#include "audio/AudioInputRouteRecords.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

namespace talvenor {

class AudioInputDeviceList;
class AudioInputDeviceSettings;
class Clock;

// Chooses the microphone every capture start binds: the preferred device, else the fallback,
// else the system default, with the devices excluded during the start and the preferred
// device's signal cooldowns; remembers those cooldowns and predicts the next microphone.
//
// Thread contract: route choice, the stability wait and the cooldown operations run on capture
// tasks and on the main thread. They read the microphone preferences through the settings'
// immutable snapshot. `m_healthLock` guards the signal-health and connection state and
// `m_predictionLock` the prediction; the two are never held together. applyPreferredDevice and
// the preferred-device check run on the main thread; a caller on another thread waits for them
// (applyPreferredDevice only when the identity it stores differs from the stored one).
class AudioInputDeviceRoutingService : public QObject {
    Q_OBJECT
public:
    using PreparedCacheInvalidator = std::function<void(const QString &reason)>;
    // Sleeps for the interval or until the token is triggered.
    using Sleeper = std::function<void(std::chrono::milliseconds, std::stop_token)>;
    using RouteChosen = std::function<void(const AudioInputRoutePreparation &)>;

    AudioInputDeviceRoutingService(AudioInputDeviceSettings &settings, const AudioInputDeviceList &devices,
                                   Clock &clock, QObject *parent = nullptr);

    // The capture engine's "discard every parked engine" entry; none until an engine exists.
    void setPreparedCacheInvalidator(PreparedCacheInvalidator invalidator);
    void setSleeper(Sleeper sleeper);
    // The preferred-device check that prepareRoute runs first when asked to (trigger given).
    void setPreferredDeviceCheck(std::function<void(const QString &trigger)> check);

    struct ResolvedRoute {
        AudioInputRouteSelection selection;
        QString name;
    };

    AudioInputStartupRouteSession makeStartupRouteSession();
    std::optional<ResolvedRoute> resolveRoute(AudioInputRouteMode mode,
                                              const std::optional<AudioInputStartupRouteSession> &session);
    // Throws AudioPlatformError (510), AudioRecordingStartupError or AudioCaptureCancelled.
    AudioInputRoutePreparation prepareRoute(AudioInputRouteMode mode, bool checksPreferredDevice,
                                            const std::optional<AudioInputStartupRouteSession> &session,
                                            const RouteChosen &onRouteChosen = {}, std::stop_token token = {});
    void waitForRouteStability(quint32 deviceNumber, int requiredChecks, std::chrono::milliseconds interval,
                               std::chrono::milliseconds timeout, std::stop_token token = {});

    std::optional<AudioInputDevice> resolvePreferredDevice(const QList<AudioInputDevice> &devices) const;
    void applyPreferredDevice(const AudioInputDevice &device);

    struct CooldownExclusion {
        QSet<quint32> excludedDeviceNumbers;
        std::optional<PreferredInputSignalFailureStage> stage;
        double remainingSeconds = 0;
        bool isCoolingDown = false;
    };
    CooldownExclusion preferredCooldownExclusion(const QString &deviceID, MonotonicTime now) const;
    void recordPreferredSignalFailure(const AudioInputRoutePreparation &route, MonotonicTime time);
    bool recordPreferredSignalRecovered(const QString &deviceID);
    void updatePreferredConnectionState(bool isOnline, const QString &preferredDeviceID);
    // A new preferred device: nothing recorded, presence unknown.
    void resetPreferredSignalState();

    struct MicrophonePrediction {
        RecordingMicrophoneRole role;
        QString deviceName;
    };
    std::optional<MicrophonePrediction> predictMicrophone() const;
    std::optional<RecordingMicrophoneIndicatorState> cachedRoutePrediction() const;
    void invalidateRoutePrediction(const QString &reason);
    void invalidatePreparedCache(const QString &reason);

    // Throws AudioPlatformError 511 when the default input cannot be read.
    quint32 readDefaultInputDevice() const;

    PreferredInputSignalHealthState signalHealthState() const;
    std::optional<bool> preferredConnectionWasOnline() const;
    const AudioInputDeviceList &devices() const { return m_devices; }
    Clock &clock() const { return m_clock; }

Q_SIGNALS:
    // The preferred identifier really changed; emitted before the caches are invalidated.
    void preferredSettingChanged();

private:
    void handleFallbackSettingChanged();
    void handlePreferredSettingChanged();

    AudioInputDeviceSettings &m_settings;
    const AudioInputDeviceList &m_devices;
    Clock &m_clock;
    PreparedCacheInvalidator m_invalidatePreparedCache;
    Sleeper m_sleeper;
    std::function<void(const QString &)> m_preferredDeviceCheck;

    mutable std::mutex m_healthLock;
    PreferredInputSignalHealthState m_healthState;        // guarded by m_healthLock
    PreferredInputConnectionState m_connectionState;      // guarded by m_healthLock
    mutable std::mutex m_predictionLock;
    RecordingMicrophoneRoutePredictionCache m_prediction; // guarded by m_predictionLock
};

} // namespace talvenor
