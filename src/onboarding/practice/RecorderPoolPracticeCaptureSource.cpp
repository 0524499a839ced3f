/*
 * Runs practice captures on a recorder leased from the shared pool. startCapture leases it,
 * attaches the callbacks and starts it; stopCapture and cancelCapture both take it back out
 * through release() before ending it. m_recorder is set only between those points, which makes it
 * the mark of a capture in progress.
 */
#include "onboarding/practice/RecorderPoolPracticeCaptureSource.h"

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecorderPool.h"
#include "audio/AudioRecorderService.h"

namespace talvenor {

RecorderPoolPracticeCaptureSource::RecorderPoolPracticeCaptureSource(AudioRecorderPool &pool, Clock &clock)
    : m_pool(pool)
    , m_clock(clock)
{
}

RecorderPoolPracticeCaptureSource::~RecorderPoolPracticeCaptureSource()
{
    cancelCapture();
}

void RecorderPoolPracticeCaptureSource::startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> startup,
                                                     std::shared_ptr<AudioRecordingStartupMetrics> metrics,
                                                     Callbacks callbacks)
{
    // A capture that was never ended gives its recorder back first.
    cancelCapture();
    m_recorder = m_pool.leaseSharedRecorder(
        whisperMode ? AudioCaptureProcessingMode::whisper : AudioCaptureProcessingMode::standard,
        AudioInputRouteMode::preferredOnly);
    // The callbacks go on before the recorder starts, so that nothing reported during start-up is
    // missed.
    m_recorder->setOnAudioLevel(std::move(callbacks.onLevel));
    m_recorder->setOnCaptureInvalidated(std::move(callbacks.onInvalidated));
    m_recorder->setOnCaptureRouteReady(
        [onRouteReady = std::move(callbacks.onRouteReady)](const AudioInputRoutePreparation &route) {
            // An empty std::function throws when called, so a caller may leave this callback out.
            if (onRouteReady)
                onRouteReady(route.selectedDeviceName);
        });
    m_recorder->startCapture(std::move(startup), std::move(metrics));
}

std::shared_ptr<AudioRecorderService> RecorderPoolPracticeCaptureSource::release()
{
    // Emptying the member first makes a second stop or cancel, or the destructor after either,
    // find nothing to end.
    auto recorder = std::exchange(m_recorder, nullptr);
    // Cleared before the caller stops or cancels, so that ending this capture does not call back
    // into a page that has finished with it.
    if (recorder)
        recorder->clearCaptureCallbacks();
    return recorder;
}

void RecorderPoolPracticeCaptureSource::stopCapture()
{
    if (auto recorder = release())
        recorder->stopCapture();
}

void RecorderPoolPracticeCaptureSource::cancelCapture()
{
    if (auto recorder = release())
        recorder->cancelCapture();
}

double RecorderPoolPracticeCaptureSource::uptimeSeconds() const
{
    return captureUptimeSeconds(m_clock);
}

} // namespace talvenor
