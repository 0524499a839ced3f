#pragma once

#include "audio/AudioCaptureSampleQueue.h"
#include "audio/AudioCaptureStartupTiming.h"
#include "audio/AudioInputConversionContextCache.h"
#include "audio/AudioInputSignalHealthGate.h"
#include "audio/WhisperGainProcessor.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace talvenor {

class AudioCaptureCallbacks;
class AudioCaptureConfigurationState;
class AudioRecordingStartupMetrics;
class Clock;

// What the engine's tap feeds: each input buffer is checked against the engine it came from,
// passes the signal-health gate, is converted to 16 kHz mono and queued until the capture is
// ready; from then on each block goes through the sample processor to the owner's callbacks.
//
// Thread contract: `process` runs on the audio thread, everything else on the start's or the main
// thread. One lock serialises a buffer's whole way with the resets of the start, so a buffer never
// sees half a reset; under it the data path takes, in this order, the engine check (the lease's
// lock, briefly), the configuration state's lock, the signal-health gate's lock (released before
// logging or resolving), the startup timing's lock and the sample queue's lock. The owner's
// callbacks run under it and must not call back into the recorder.
class AudioCaptureDataPath {
public:
    // True while `cache` belongs to the recorder's current engine; buffers of another are dropped.
    using EngineCheck = std::function<bool(const std::shared_ptr<AudioInputConversionContextCache> &cache)>;
    using FailureHandler = std::function<void(std::exception_ptr error)>;

    AudioCaptureDataPath(AudioCaptureProcessingMode processingMode, bool tracksSignalHealth, const Clock &clock,
                         AudioCaptureCallbacks &callbacks, const AudioCaptureConfigurationState &configuration,
                         EngineCheck isCurrentEngine, FailureHandler onFailure);
    AudioCaptureDataPath(const AudioCaptureDataPath &) = delete;
    AudioCaptureDataPath &operator=(const AudioCaptureDataPath &) = delete;

    void process(const AudioStreamFormat &format, const AudioChannels &channels,
                 const std::shared_ptr<AudioInputConversionContextCache> &cache);

    // A new start: its metrics (may be null) and its beginning on the capture uptime scale.
    void beginStartup(std::shared_ptr<AudioRecordingStartupMetrics> metrics, double beganAt);
    // Drops every queued block into a fresh start-up queue and re-arms the gate for `generation`.
    void resetSignalHealth(int generation, double requiredZeroDurationSeconds);
    // Drops every queued block, cancels a waiting start and disarms the gate.
    void clearSignalHealth();
    // Delivers the queued blocks and every later one to the owner's callbacks.
    void markCaptureReady();
    // A new capture starts from a fresh sample processor.
    void resetSampleProcessor();

    AudioInputSignalHealthGate &signalHealth() { return m_signalHealth; }
    AudioCaptureStartupTiming &startupTiming() { return m_startupTiming; }

private:
    void appendConverted(std::span<const float> channel, const AudioInputConversionContext &context);
    void deliverSamples(const std::vector<float> &block);
    void replaceStartupQueue();
    double uptimeNow() const;

    const AudioCaptureProcessingMode m_processingMode;
    const bool m_tracksSignalHealth;
    const Clock &m_clock;
    AudioCaptureCallbacks &m_callbacks;
    const AudioCaptureConfigurationState &m_configuration;
    const EngineCheck m_isCurrentEngine;
    const FailureHandler m_onFailure;
    AudioInputSignalHealthGate m_signalHealth;
    AudioCaptureStartupTiming m_startupTiming;

    std::mutex m_lock;
    std::shared_ptr<AudioCaptureSampleQueue> m_startupSamples;     // guarded by m_lock
    AudioCaptureSampleProcessor m_sampleProcessor;                 // guarded by m_lock
    std::shared_ptr<AudioRecordingStartupMetrics> m_startupMetrics; // guarded by m_lock
};

} // namespace talvenor
