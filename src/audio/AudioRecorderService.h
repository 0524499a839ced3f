#pragma once

#include "audio/AudioCaptureCallbacks.h"
#include "audio/AudioCaptureConfigurationState.h"
#include "audio/AudioCaptureDataPath.h"
#include "audio/AudioInputEngineBuilder.h"
#include "audio/AudioInputRouteRecords.h"
#include "platform/AudioCaptureEngine.h"

#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace talvenor {

class AudioCaptureStartup;
class AudioRecorderPool;
class AudioRecordingStartupMetrics;

// The microphone capture engine: records the route the routing service chooses and delivers
// 16 kHz mono float blocks with an RMS level per block. Get one from
// AudioRecorderPool::leaseSharedRecorder, install the callbacks, call startCapture, wait on the
// startup, and later call exactly one of stopCapture or cancelCapture.
//
// The service runs the start protocol and holds the engine it leased; its parts each guard their
// own state: the input-engine builder (no state), the configuration state, the data path with its
// signal-health gate and startup timing, and the callbacks.
//
// Thread contract: startCapture, stopCapture and cancelCapture are called on the main thread.
// onAudioSamples, onAudioLevel and onFirstInputBuffer run on the audio thread (blocks queued
// before readiness on the start's thread), under the engine's tap rule (AudioCaptureEngine):
// they copy or post what they need and return, and never call back into a recorder or wait.
// onCaptureStarted runs on the start's thread; onCaptureRouteReady and onCaptureInvalidated on
// the main thread. Callback setters may be called from any thread. m_stateLock and m_engineLock
// are held only for a copy or an update, never while calling out or taking another lock; the data
// path takes m_engineLock under its own lock.
class AudioRecorderService : public std::enable_shared_from_this<AudioRecorderService> {
public:
    static constexpr double kTargetSampleRate = AudioInputEngineBuilder::kTargetSampleRate;

    using SamplesCallback = AudioCaptureCallbacks::SamplesCallback;
    using LevelCallback = AudioCaptureCallbacks::LevelCallback;
    using InvalidationCallback = AudioCaptureCallbacks::InvalidationCallback;
    using RouteReadyCallback = AudioCaptureCallbacks::RouteReadyCallback;
    using CaptureStartedCallback = AudioCaptureCallbacks::CaptureStartedCallback;
    using FirstInputBufferCallback = AudioCaptureCallbacks::FirstInputBufferCallback;

    AudioRecorderService(AudioRecorderPool &pool, AudioCaptureProcessingMode processingMode,
                         AudioInputRouteMode inputRouteMode);
    ~AudioRecorderService();
    AudioRecorderService(const AudioRecorderService &) = delete;
    AudioRecorderService &operator=(const AudioRecorderService &) = delete;

    AudioCaptureProcessingMode processingMode() const { return m_processingMode; }
    AudioInputRouteMode inputRouteMode() const { return m_inputRouteMode; }

    void setOnAudioLevel(LevelCallback callback) { m_callbacks.setOnAudioLevel(std::move(callback)); }
    void setOnCaptureInvalidated(InvalidationCallback callback)
    {
        m_callbacks.setOnCaptureInvalidated(std::move(callback));
    }
    void setOnCaptureRouteReady(RouteReadyCallback callback) { m_callbacks.setOnCaptureRouteReady(std::move(callback)); }
    // Drops the level, invalidation and route callbacks of the capture's owner, so a recorder
    // handed back to its pool reports nothing to an owner that has let it go.
    void clearCaptureCallbacks() { m_callbacks.clearOwnerCallbacks(); }
    void setOnCaptureStarted(CaptureStartedCallback callback) { m_callbacks.setOnCaptureStarted(std::move(callback)); }
    void setOnFirstInputBuffer(FirstInputBufferCallback callback)
    {
        m_callbacks.setOnFirstInputBuffer(std::move(callback));
    }

    // Begins the asynchronous start; its outcome arrives through `startup`, whose sample queue
    // receives every block once the capture is ready. Returns at once.
    void startCapture(std::shared_ptr<AudioCaptureStartup> startup,
                      std::shared_ptr<AudioRecordingStartupMetrics> metrics = nullptr);
    // Ends a capture normally; the engine is parked for a fast start when the lease allows it.
    void stopCapture();
    // Ends a capture or a pending start without keeping anything.
    void cancelCapture();

    // The route of the engine of the current or next capture (a parked engine's right after
    // the lease), to name the microphone before the capture is ready.
    std::optional<AudioInputRoutePreparation> preparedInputRoute() const;

    // --- Below: the start (called by the pool's tasks) and what tests inspect. ---

    // The start of one capture under the start gate: at most two attempts.
    void startEngine(std::stop_token token);
    // One attempt; returns when the capture is ready.
    void runStartAttempt(int retryIndex, std::stop_token token);
    // Builds and prepares an engine for the current route without starting it (warm-up).
    void prepareWithoutCapture(std::stop_token token);
    // Tears the engine down.
    void cleanupEngine();

    bool hasPreparedEngine() const;
    bool isEngineRunning() const;
    AudioCaptureConfigurationPhase configurationPhase() const { return m_configuration.phase(); }
    std::optional<AudioInputRoutePreparation> attemptedInputRoute() const;
    std::optional<AudioInputStartupRouteSession> startupRouteSession() const;

    // Engine events: a configuration change of the engine, a device topology change.
    void handleEngineConfigurationChange();
    void handleInputTopologyChange(const QUuid &sessionID);

private:
    friend class AudioRecorderPool;
    struct CacheLease {
        QUuid id;
        quint64 generation = 0;
    };

    PreparedAudioInputEngine buildEngine(const AudioInputRoutePreparation &route, std::stop_token token);
    std::optional<PreparedAudioInputEngine> validatePreparedEngine();
    void installEngineObservers(const std::shared_ptr<AudioCaptureEngine> &engine);
    void removeEngineObservers();
    bool isCurrentEngine(const std::shared_ptr<AudioInputConversionContextCache> &cache) const;
    void handleProcessingFailure(std::exception_ptr error);
    void invalidateCapture(const QUuid &sessionID, AudioCaptureInvalidationKind kind, std::exception_ptr error);
    std::shared_ptr<AudioRecordingStartupMetrics> startupMetrics() const;
    // Throws AudioCaptureNotAuthorized.
    void requireMicrophoneAuthorization() const;
    double uptimeNow() const;

    AudioRecorderPool &m_pool;
    const AudioCaptureProcessingMode m_processingMode;
    const AudioInputRouteMode m_inputRouteMode;

    AudioCaptureCallbacks m_callbacks;
    AudioCaptureConfigurationState m_configuration;
    AudioInputEngineBuilder m_engineBuilder;
    AudioCaptureDataPath m_dataPath;

    // The lease: the engine of the current or next capture and its topology observer.
    mutable std::mutex m_engineLock;
    std::optional<PreparedAudioInputEngine> m_preparedInputEngine; // guarded by m_engineLock
    int m_topologyObserverID = 0;                                  // guarded by m_engineLock

    // The start protocol's state; written by the one start task, read elsewhere under m_stateLock.
    mutable std::mutex m_stateLock;
    std::shared_ptr<AudioRecordingStartupMetrics> m_startupMetrics;  // guarded by m_stateLock
    std::optional<AudioInputStartupRouteSession> m_startupRouteSession; // guarded by m_stateLock
    std::optional<AudioInputRoutePreparation> m_attemptedInputRoute;    // guarded by m_stateLock

    // Guarded by the pool's lock.
    std::optional<CacheLease> m_cacheLease;
};

} // namespace talvenor
