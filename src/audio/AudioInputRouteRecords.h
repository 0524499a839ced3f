#pragma once

#include "platform/Clock.h"

#include <QSet>
#include <QString>

#include <optional>

namespace talvenor {

// Which devices a capture may use.
enum class AudioInputRouteMode { configured, systemDefault, preferredOnly };

// Which setting a chosen route came from.
enum class AudioInputRouteSource { primary, fallback, systemDefaultFallback };

namespace audioInputRouteSource {
QString rawValue(AudioInputRouteSource source);
std::optional<AudioInputRouteSource> fromRawValue(const QString &raw);
} // namespace audioInputRouteSource

namespace audioInputRouteMode {
QString name(AudioInputRouteMode mode);
} // namespace audioInputRouteMode

// The pseudo-device that stands for the system's default input device. Its name is the one
// stored and logged; screens show AudioInputDevice::shownName().
inline const QString kSystemDefaultDeviceId = QStringLiteral("system_default");
inline const QString kSystemDefaultDeviceName = QStringLiteral("System Default");

struct AudioInputRouteSelection {
    QString selectedDeviceID;
    quint32 deviceNumber = 0;
    AudioInputRouteSource source = AudioInputRouteSource::primary;

    friend bool operator==(const AudioInputRouteSelection &, const AudioInputRouteSelection &) = default;
    // The engine's test for a moved route: an absent route never matches.
    bool matches(const std::optional<AudioInputRouteSelection> &other) const { return other && *this == *other; }
};

struct AudioInputRoutePreparation {
    QString selectedDeviceId;
    QString selectedDeviceName;
    quint32 deviceNumber = 0;
    AudioInputRouteSource source = AudioInputRouteSource::primary;

    friend bool operator==(const AudioInputRoutePreparation &, const AudioInputRoutePreparation &) = default;
};

// What the attempts of one capture start have tried and excluded.
struct AudioInputStartupRouteSession {
    QString preferredDeviceID;
    QString fallbackDeviceID;
    QSet<quint32> excludedDeviceNumbers;
    bool prefersFallback = false;
};

enum class PreferredInputSignalFailureStage { soft, hard };

namespace preferredInputSignalFailureStage {
QString rawValue(PreferredInputSignalFailureStage stage);
std::optional<PreferredInputSignalFailureStage> fromRawValue(const QString &raw);
// "none" for an absent stage, as the route lines print it.
QString logValue(const std::optional<PreferredInputSignalFailureStage> &stage);
} // namespace preferredInputSignalFailureStage

// The latest preferred device that delivered no usable signal, and how far its exclusion has
// escalated. Times are monotonic, so a wall-clock step can neither extend nor cut a cooldown.
struct PreferredInputSignalHealthState {
    std::chrono::duration<double> softCooldown{3.0};
    std::chrono::duration<double> hardCooldown{120.0};
    std::optional<QString> failedDeviceID;
    std::optional<quint32> failedDeviceNumber;
    std::optional<MonotonicTime> lastFailureAt;
    std::optional<PreferredInputSignalFailureStage> failureStage;

    // The stage reached: soft (first failure, or another device), hard (second failure while
    // soft), nothing (a failure while already hard: a failed recovery probe).
    std::optional<PreferredInputSignalFailureStage> recordFailure(const QString &deviceID, quint32 deviceNumber,
                                                                  MonotonicTime time);
    bool isCoolingDown(const QString &deviceID, MonotonicTime now) const;
    // Seconds left, never negative.
    double remainingCooldown(const QString &deviceID, MonotonicTime now) const;
    void clearFailure();

private:
    std::optional<std::chrono::duration<double>> cooldownIfRecorded(const QString &deviceID) const;
};

struct PreferredInputConnectionState {
    std::optional<bool> wasOnline;
};

struct PreferredDeviceOfflineReminderEpisode {
    std::optional<bool> wasPreferredOnline;
};

enum class RecordingMicrophoneRole { preferred, fallback };

// What the capsule's microphone indicator shows.
struct RecordingMicrophoneIndicatorState {
    bool isPending = true;
    RecordingMicrophoneRole role = RecordingMicrophoneRole::preferred;
    QString deviceName;

    static RecordingMicrophoneIndicatorState pending() { return {}; }
    static RecordingMicrophoneIndicatorState resolved(RecordingMicrophoneRole role, QString name)
    {
        return {false, role, std::move(name)};
    }

    friend bool operator==(const RecordingMicrophoneIndicatorState &a, const RecordingMicrophoneIndicatorState &b)
    {
        if (a.isPending || b.isPending)
            return a.isPending == b.isPending;
        return a.role == b.role && a.deviceName == b.deviceName;
    }
};

struct RecordingMicrophoneRoutePredictionCache {
    std::optional<RecordingMicrophoneIndicatorState> recent;
};

} // namespace talvenor
