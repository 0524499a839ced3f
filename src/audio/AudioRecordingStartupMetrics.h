#pragma once

#include "audio/AudioInputRouteRecords.h"
#include "audio/WhisperGainProcessor.h"

#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace talvenor {

// The timings of one microphone start, written at its end as one "[StartupLatency] entry=" line.
// Durations are seconds since the intent. Every writer takes the lock for one field; the
// once-only marks check under it that they are still unset.
class AudioRecordingStartupMetrics {
public:
    struct Snapshot {
        QString entryPoint;
        std::optional<double> preparation;
        std::optional<double> gateWait;
        std::optional<double> captureStarted;
        std::optional<double> firstBuffer;
        std::optional<double> firstSamples;
        std::optional<double> ready;
        bool cacheHit = false;
        int retryCount = 0;
    };

    AudioRecordingStartupMetrics(double intentStartedAtSeconds, QString entryPoint);

    double intentStartedAt() const { return m_intentStartedAt; }

    void setPreparation(double seconds);
    void setGateWait(double seconds);
    void setCaptureStarted(double seconds);
    void markFirstBuffer(double seconds);  // only while unset
    void markFirstSamples(double seconds); // only while unset
    void setReady(double seconds);
    void setCacheHit(bool cacheHit);
    // Starts attempt `retryCount` (0 first, 1 retry): clears what described the previous attempt.
    void beginAttempt(int retryCount);

    Snapshot snapshot() const;
    // The record line, built outside the lock from one copy.
    QString log(bool succeeded) const;
    static QString formatLine(const Snapshot &value, bool succeeded);

    // Whole milliseconds, half away from zero; "unavailable" when unset.
    static QString formatMilliseconds(const std::optional<double> &seconds);

private:
    const double m_intentStartedAt;
    mutable std::mutex m_lock;
    Snapshot m_value; // guarded by m_lock
};

// The key of the pool of prepared recorders.
struct AudioRecorderPreparationKey {
    AudioCaptureProcessingMode processingMode = AudioCaptureProcessingMode::standard;
    AudioInputRouteMode inputRouteMode = AudioInputRouteMode::configured;

    friend bool operator==(const AudioRecorderPreparationKey &, const AudioRecorderPreparationKey &) = default;
};

inline size_t qHash(const AudioRecorderPreparationKey &key, size_t seed = 0)
{
    return qHashMulti(seed, int(key.processingMode), int(key.inputRouteMode));
}

} // namespace talvenor

template <>
struct std::hash<talvenor::AudioRecorderPreparationKey> {
    size_t operator()(const talvenor::AudioRecorderPreparationKey &key) const noexcept { return talvenor::qHash(key); }
};
