/*
 * Runs one microphone capture at a time on a recorder leased from the pool, and answers what is
 * known of the microphone before a capture reports its own route. Starting leases a recorder,
 * wires three callbacks to it and starts it; m_recorder then holds it until a stop, a cancel, the
 * next start or destruction takes it out through releaseRecorder. The indicator queries read the
 * settings and the pool's routing, so they work without a leased recorder.
 */
#include "session/RecorderPoolCaptureSource.h"

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/AudioRecorderPool.h"
#include "audio/AudioRecorderService.h"

namespace talvenor {

RecorderPoolCaptureSource::RecorderPoolCaptureSource(AudioRecorderPool &pool, const AudioInputDeviceSettings &settings,
                                                     Clock &clock)
    : m_pool(pool)
    , m_settings(settings)
    , m_clock(clock)
{
}

RecorderPoolCaptureSource::~RecorderPoolCaptureSource()
{
    // A capture still held at destruction is cancelled with its callbacks cleared first, so the
    // recorder is not left calling into listeners that may be gone.
    cancelCapture();
}

std::optional<AudioInputRoutePreparation>
RecorderPoolCaptureSource::startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> startup,
                                        std::shared_ptr<AudioRecordingStartupMetrics> metrics,
                                        std::function<void(float level)> onLevel,
                                        std::function<void(const AudioCaptureInvalidation &)> onInvalidated,
                                        std::function<void(const AudioInputRoutePreparation &)> onRouteReady)
{
    // A capture that was never ended gives its recorder back first.
    cancelCapture();
    m_recorder = m_pool.leaseSharedRecorder(
        whisperMode ? AudioCaptureProcessingMode::whisper : AudioCaptureProcessingMode::standard,
        AudioInputRouteMode::configured);
    // The callbacks go in before the start, so that a level, an invalidation or a route reported
    // early finds them in place.
    m_recorder->setOnAudioLevel(std::move(onLevel));
    m_recorder->setOnCaptureInvalidated(std::move(onInvalidated));
    m_recorder->setOnCaptureRouteReady(std::move(onRouteReady));
    // Read before the start: the start takes the parked engine over.
    std::optional<AudioInputRoutePreparation> prepared = m_recorder->preparedInputRoute();
    m_recorder->startCapture(std::move(startup), std::move(metrics));
    return prepared;
}

std::shared_ptr<AudioRecorderService> RecorderPoolCaptureSource::releaseRecorder()
{
    // The member is emptied before the caller ends the capture, so a repeated stop or cancel gets
    // null and does nothing.
    auto recorder = std::exchange(m_recorder, nullptr);
    if (recorder)
        recorder->clearCaptureCallbacks();
    return recorder;
}

void RecorderPoolCaptureSource::stopCapture()
{
    if (auto recorder = releaseRecorder())
        recorder->stopCapture();
}

void RecorderPoolCaptureSource::cancelCapture()
{
    if (auto recorder = releaseRecorder())
        recorder->cancelCapture();
}

MicrophoneIndicatorPreference RecorderPoolCaptureSource::microphoneIndicatorPreference() const
{
    // One snapshot serves all three fields, so a settings change in between cannot mix old and new
    // values.
    const auto settings = m_settings.snapshot();
    return {.showMicrophoneIndicator = settings->showMicrophoneIndicator,
            .preferredDeviceId = settings->preferredAudioInputDeviceId,
            .fallbackDeviceId = settings->selectedAudioInputDeviceId};
}

std::optional<RecordingMicrophoneIndicatorState> RecorderPoolCaptureSource::recentMicrophoneRoute() const
{
    return m_pool.environment().routing.cachedRoutePrediction();
}

std::optional<RecordingMicrophoneIndicatorState> RecorderPoolCaptureSource::predictedMicrophone() const
{
    const auto prediction = m_pool.environment().routing.predictMicrophone();
    // Without a prediction the answer stays empty; no placeholder microphone is made up.
    if (!prediction)
        return std::nullopt;
    return RecordingMicrophoneIndicatorState::resolved(prediction->role, prediction->deviceName);
}

double RecorderPoolCaptureSource::uptimeSeconds() const
{
    return captureUptimeSeconds(m_clock);
}

} // namespace talvenor
