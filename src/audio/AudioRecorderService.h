#pragma once

#include "audio/AudioCaptureInvalidation.h"
#include "audio/AudioCaptureSampleQueue.h"
#include "audio/AudioInputConversionContextCache.h"
#include "audio/AudioInputRouteRecords.h"
#include "audio/AudioInputSignalHealth.h"
#include "audio/WhisperGainProcessor.h"
#include "platform/AudioCaptureEngine.h"

#include <QUuid>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

namespace talvenor {

class AudioCaptureStartup;
class AudioRecorderPool;
class AudioRecordingStartupMetrics;
class Clock;

// Seconds on the capture path's uptime scale (the environment clock's monotonic time); the
// intent time of AudioRecordingStartupMetrics must be on it.
double captureUptimeSeconds(const Clock &clock);

// An engine built for one route, bound to its device, tapped and prepared.
struct PreparedAudioInputEngine {
    QUuid attemptID;
    std::shared_ptr<AudioCaptureEngine> engine;
    std::shared_ptr<AudioInputConversionContextCache> conversionContexts;
    AudioStreamFormat tapFormat;
    AudioInputRoutePreparation route;
};

// The microphone capture engine: records the route the routing service chooses and delivers
// 16 kHz mono float blocks with an RMS level per block. Get one from
// AudioRecorderPool::leaseSharedRecorder, install the callbacks, call startCapture, wait on the
// startup, and later call exactly one of stopCapture or cancelCapture.
//
// Thread contract: startCapture, stopCapture and cancelCapture are called on the main thread.
// onAudioSamples, onAudioLevel and onFirstInputBuffer run on the audio thread (blocks queued
// before readiness on the start's thread), under the engine's tap rule (AudioCaptureEngine):
// they copy or post what they need and return, and never call back into a recorder or wait.
// onCaptureStarted runs on the start's thread; onCaptureRouteReady and onCaptureInvalidated on
// the main thread. Callback setters may be called from any thread. The data path takes, in this order: m_inputProcessingLock, briefly
// m_configurationStateLock, m_signalHealthLock (released before logging or resolving), the
// start-up queue's lock; m_startupTimingLock only under m_inputProcessingLock at most.
class AudioRecorderService : public std::enable_shared_from_this<AudioRecorderService> {
public:
    static constexpr double kTargetSampleRate = 16000.0;

    using SamplesCallback = std::function<void(const std::vector<float> &block)>;
    using LevelCallback = std::function<void(float level)>;
    using InvalidationCallback = std::function<void(const AudioCaptureInvalidation &invalidation)>;
    using RouteReadyCallback = std::function<void(const AudioInputRoutePreparation &route)>;
    using CaptureStartedCallback = std::function<void(bool cacheHit, double elapsedSeconds)>;
    using FirstInputBufferCallback = std::function<void(double seconds)>;

    AudioRecorderService(AudioRecorderPool &pool, AudioCaptureProcessingMode processingMode,
                         AudioInputRouteMode inputRouteMode);
    ~AudioRecorderService();
    AudioRecorderService(const AudioRecorderService &) = delete;
    AudioRecorderService &operator=(const AudioRecorderService &) = delete;

    AudioCaptureProcessingMode processingMode() const { return m_processingMode; }
    AudioInputRouteMode inputRouteMode() const { return m_inputRouteMode; }

    void setOnAudioLevel(LevelCallback callback);
    void setOnCaptureInvalidated(InvalidationCallback callback);
    void setOnCaptureRouteReady(RouteReadyCallback callback);
    // Drops the level, invalidation and route callbacks of the capture's owner, so a recorder
    // handed back to its pool reports nothing to an owner that has let it go.
    void clearCaptureCallbacks();
    void setOnCaptureStarted(CaptureStartedCallback callback);
    void setOnFirstInputBuffer(FirstInputBufferCallback callback);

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
    AudioCaptureConfigurationPhase configurationPhase() const;
    std::optional<AudioInputRoutePreparation> attemptedInputRoute() const;
    std::optional<AudioInputStartupRouteSession> startupRouteSession() const;

    // The data path entries, public for the engine's tap and for tests.
    void processInputBuffer(const AudioStreamFormat &format, const AudioChannels &channels,
                            const std::shared_ptr<AudioInputConversionContextCache> &cache);
    // The signal-health wait of a start attempt.
    AudioInputSignalHealthProgress waitForSignalHealth(std::chrono::duration<double> timeout, std::stop_token token);
    void resetSignalHealth(int generation, double requiredZeroDurationSeconds);
    void clearSignalHealth();
    void markCaptureReady();
    void handleEngineConfigurationChange();
    void handleInputTopologyChange(const QUuid &sessionID);
    void resetStartupTiming();

private:
    friend class AudioRecorderPool;
    struct CacheLease {
        QUuid id;
        quint64 generation = 0;
    };
    using SignalHealthResolution = std::variant<AudioInputSignalHealthProgress, std::exception_ptr>;

    // Data path.
    void processUntrackedInput(const AudioChannels &channels, const AudioInputConversionContext &context);
    void appendConverted(std::span<const float> channel, const AudioInputConversionContext &context);
    void deliverSamples(const std::vector<float> &block);
    void handleProcessingFailure(std::exception_ptr error);
    void resolveSignalHealth(SignalHealthResolution result);
    void failSignalHealthWait();
    std::optional<double> markFirstInputBuffer();
    void clearCallbacks();

    // Engine construction and checks.
    PreparedAudioInputEngine makeInputEngine(const AudioInputRoutePreparation &route, std::stop_token token);
    AudioStreamFormat waitForInputBindingAndFormatStability(AudioCaptureEngine &engine,
                                                            const AudioInputRoutePreparation &route,
                                                            const QUuid &attemptID, std::stop_token token);
    std::optional<PreparedAudioInputEngine> validatePreparedEngine();
    void installEngineObservers(const std::shared_ptr<AudioCaptureEngine> &engine);
    void removeEngineObservers();
    int waitForConfigurationStability(AudioCaptureEngine &engine, const AudioInputRoutePreparation &route,
                                      std::stop_token token);
    void resetConfigurationState();
    void checkRouteUnchanged(const AudioInputRoutePreparation &route);
    void verifyEngineInputBinding(AudioCaptureEngine &engine, const AudioInputRoutePreparation &route);
    void invalidateCapture(const QUuid &sessionID, AudioCaptureInvalidationKind kind, std::exception_ptr error);
    // Throws AudioCaptureNotAuthorized.
    void requireMicrophoneAuthorization() const;
    void sleep(std::chrono::milliseconds interval, std::stop_token token) const;
    double uptimeNow() const;

    AudioRecorderPool &m_pool;
    const AudioCaptureProcessingMode m_processingMode;
    const AudioInputRouteMode m_inputRouteMode;

    // The engine of the current or next capture; guarded by m_engineLock.
    mutable std::mutex m_engineLock;
    std::optional<PreparedAudioInputEngine> m_preparedInputEngine;
    int m_topologyObserverID = 0;

    // Tap side.
    std::recursive_mutex m_inputProcessingLock;
    std::shared_ptr<AudioCaptureSampleQueue> m_startupSamples; // replaced under m_inputProcessingLock
    AudioCaptureSampleProcessor m_sampleProcessor;             // used by the one draining thread

    mutable std::mutex m_signalHealthLock;
    std::condition_variable_any m_signalHealthChanged;
    AudioInputSignalHealthTracker m_signalHealthTracker;        // guarded by m_signalHealthLock, as below
    bool m_hasSignalHealthWaiter = false;
    std::optional<SignalHealthResolution> m_waiterResult; // handed to the waiter by resolveSignalHealth
    std::optional<SignalHealthResolution> m_signalHealthResolution;
    std::optional<int> m_signalEvaluationGeneration;
    double m_signalHealthRequiredZeroDuration = 0.12;
    std::optional<int> m_selectedInputChannelIndex;
    bool m_isCaptureReady = false;

    mutable std::mutex m_configurationStateLock;
    AudioCaptureConfigurationPhase m_configurationPhase = AudioCaptureConfigurationPhase::starting; // guarded
    int m_startupConfigurationGeneration = 0;                                                       // guarded
    QUuid m_configurationSessionID = QUuid::createUuid();                                           // guarded

    std::mutex m_startupTimingLock;
    double m_startupBeganAtUptime = 0;                 // guarded by m_startupTimingLock
    std::optional<double> m_firstInputBufferAtUptime;  // guarded by m_startupTimingLock

    // Start state; written by the one start task, read elsewhere under m_stateLock.
    mutable std::mutex m_stateLock;
    std::shared_ptr<AudioRecordingStartupMetrics> m_startupMetrics;
    std::optional<AudioInputStartupRouteSession> m_startupRouteSession;
    std::optional<AudioInputRoutePreparation> m_attemptedInputRoute;

    // Guarded by the pool's lock.
    std::optional<CacheLease> m_cacheLease;

    mutable std::mutex m_callbackLock;
    SamplesCallback m_onAudioSamples; // guarded by m_callbackLock, as the rest
    LevelCallback m_onAudioLevel;
    InvalidationCallback m_onCaptureInvalidated;
    RouteReadyCallback m_onCaptureRouteReady;
    CaptureStartedCallback m_onCaptureStarted;
    FirstInputBufferCallback m_onFirstInputBuffer;
};

} // namespace talvenor
