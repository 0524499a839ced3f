/*
 * Turns raw input buffers into processed sample blocks for the owner's callbacks. process() picks
 * one channel of a buffer, converts it and appends it to the start-up queue; deliverSamples() is
 * that queue's consumer and runs inside the append once markCaptureReady() has attached it. Each
 * reset swaps in a queue without a consumer, so markCaptureReady() must follow resetSignalHealth()
 * before samples flow again. Failures while fetching the context or converting go to the failure
 * handler instead of leaving process().
 */
#include "audio/AudioCaptureDataPath.h"

#include "audio/AudioCaptureCallbacks.h"
#include "audio/AudioCaptureConfigurationState.h"
#include "audio/AudioLogging.h"
#include "audio/AudioRecordingStartupMetrics.h"
#include "platform/Clock.h"

#include <cmath>

namespace talvenor {

namespace {

// Root mean square of the block: samples 0.6 and 0.8 give 0.36 + 0.64 = 1.0, halved to 0.5, so
// about 0.707. The block must not be empty, because 0 / 0 yields NaN.
float levelOf(std::span<const float> block)
{
    float sumOfSquares = 0;
    for (float sample : block)
        sumOfSquares += sample * sample;
    return std::sqrt(sumOfSquares / float(block.size()));
}

} // namespace

AudioCaptureDataPath::AudioCaptureDataPath(AudioCaptureProcessingMode processingMode, bool tracksSignalHealth,
                                           const Clock &clock, AudioCaptureCallbacks &callbacks,
                                           const AudioCaptureConfigurationState &configuration,
                                           EngineCheck isCurrentEngine, FailureHandler onFailure)
    : m_processingMode(processingMode)
    , m_tracksSignalHealth(tracksSignalHealth)
    , m_clock(clock)
    , m_callbacks(callbacks)
    , m_configuration(configuration)
    , m_isCurrentEngine(std::move(isCurrentEngine))
    , m_onFailure(std::move(onFailure))
    , m_startupSamples(std::make_shared<AudioCaptureSampleQueue>())
    , m_sampleProcessor(processingMode)
{
}

void AudioCaptureDataPath::process(const AudioStreamFormat &format, const AudioChannels &channels,
                                   const std::shared_ptr<AudioInputConversionContextCache> &cache)
{
    std::lock_guard lock(m_lock);
    if (!m_isCurrentEngine(cache))
        return;
    AudioInputConversionContext context;
    try {
        // Fetched before the check for empty channels, so a format that cannot be converted is
        // reported even when its buffer carries no samples.
        context = cache->context(format);
    } catch (...) {
        m_onFailure(std::current_exception());
        return;
    }
    if (channels.empty() || channels.front().empty())
        return;

    const double now = uptimeNow();
    // Holds a value only for the first buffer of a start or attempt. The two figures have
    // different origins: the metrics count from the intent time, the callback and the log line
    // from beginStartup's `beganAt`. A delay of 0.1234 s is logged as 123.
    if (const std::optional<double> firstBuffer = m_startupTiming.markFirstInputBuffer(now)) {
        if (m_startupMetrics)
            m_startupMetrics->markFirstBuffer(now - m_startupMetrics->intentStartedAt());
        if (const auto onFirstBuffer = m_callbacks.onFirstInputBuffer())
            onFirstBuffer(*firstBuffer);
        audioLog::systemLine(
            QStringLiteral("[StartupLatency] first_buffer_ms=%1").arg(qint64(std::llround(*firstBuffer * 1000.0))));
    }

    std::optional<int> channel;
    if (m_tracksSignalHealth)
        channel = m_signalHealth.takeConfiguredChannel(channels, m_configuration.generation(),
                                                       context.signature.sampleRate);
    else
        channel = m_signalHealth.takeLoudestChannel(channels);
    // Without a channel from the gate the buffer is dropped here and never reaches the queue.
    if (channel)
        appendConverted(channels[std::size_t(*channel)], context);
}

void AudioCaptureDataPath::appendConverted(std::span<const float> channel, const AudioInputConversionContext &context)
{
    // process() tests only the first channel for samples, and the chosen one may be another.
    if (channel.empty())
        return;
    std::vector<float> block;
    try {
        block = context.convertChannel(channel);
    } catch (...) {
        m_onFailure(std::current_exception());
        return;
    }
    m_startupSamples->append(std::move(block));
}

// Runs inside the start-up queue's drain, which only starts under m_lock.
void AudioCaptureDataPath::deliverSamples(const std::vector<float> &block)
{
    if (block.empty())
        return;
    const std::vector<float> processed = m_sampleProcessor.apply(block);
    if (m_startupMetrics)
        m_startupMetrics->markFirstSamples(uptimeNow() - m_startupMetrics->intentStartedAt());
    // Both handlers are fetched before either runs, so the pair for this block is settled even if
    // the first call changes them. The level comes from the processed samples and thus matches
    // what `onSamples` receives.
    const auto onSamples = m_callbacks.onAudioSamples();
    const auto onLevel = m_callbacks.onAudioLevel();
    if (onSamples)
        onSamples(processed);
    if (onLevel)
        onLevel(levelOf(processed));
}

void AudioCaptureDataPath::beginStartup(std::shared_ptr<AudioRecordingStartupMetrics> metrics, double beganAt)
{
    std::lock_guard lock(m_lock);
    m_startupMetrics = std::move(metrics);
    m_startupTiming.begin(beganAt);
}

// The caller must hold m_lock. A closed queue cannot be reopened, hence the new object.
void AudioCaptureDataPath::replaceStartupQueue()
{
    m_startupSamples->close();
    m_startupSamples = std::make_shared<AudioCaptureSampleQueue>();
}

void AudioCaptureDataPath::resetSignalHealth(int generation, double requiredZeroDurationSeconds)
{
    std::lock_guard lock(m_lock);
    replaceStartupQueue();
    m_signalHealth.reset(generation, requiredZeroDurationSeconds);
}

void AudioCaptureDataPath::clearSignalHealth()
{
    std::lock_guard lock(m_lock);
    replaceStartupQueue();
    m_signalHealth.clear();
}

void AudioCaptureDataPath::markCaptureReady()
{
    std::lock_guard lock(m_lock);
    // The gate is marked first because attaching the consumer drains the backlog at once, on this
    // thread. m_lock is held throughout, so queued blocks reach the callbacks before any newer
    // buffer. A second call without a reset in between leaves the first consumer in place.
    m_signalHealth.markReady();
    // The queue belongs to this data path and only this data path appends to it or attaches to
    // it, so the consumer never outlives it.
    m_startupSamples->setConsumer([this](const AudioCaptureSampleQueue::Block &block) { deliverSamples(block); });
}

void AudioCaptureDataPath::resetSampleProcessor()
{
    std::lock_guard lock(m_lock);
    m_sampleProcessor = AudioCaptureSampleProcessor(m_processingMode);
}

double AudioCaptureDataPath::uptimeNow() const
{
    return captureUptimeSeconds(m_clock);
}

} // namespace talvenor
