#include "session/RecorderPoolCaptureSource.h"

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecorderPool.h"
#include "audio/AudioRecorderService.h"

namespace talvenor {

RecorderPoolCaptureSource::RecorderPoolCaptureSource(AudioRecorderPool &pool, Clock &clock)
    : m_pool(pool)
    , m_clock(clock)
{
}

RecorderPoolCaptureSource::~RecorderPoolCaptureSource()
{
    cancelCapture();
}

void RecorderPoolCaptureSource::startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> startup,
                                             std::shared_ptr<AudioRecordingStartupMetrics> metrics,
                                             std::function<void(float level)> onLevel,
                                             std::function<void(const AudioCaptureInvalidation &)> onInvalidated)
{
    // A capture that was never ended gives its recorder back first.
    cancelCapture();
    m_recorder = m_pool.leaseSharedRecorder(
        whisperMode ? AudioCaptureProcessingMode::whisper : AudioCaptureProcessingMode::standard,
        AudioInputRouteMode::configured);
    m_recorder->setOnAudioLevel(std::move(onLevel));
    m_recorder->setOnCaptureInvalidated(std::move(onInvalidated));
    m_recorder->startCapture(std::move(startup), std::move(metrics));
}

void RecorderPoolCaptureSource::stopCapture()
{
    if (auto recorder = std::exchange(m_recorder, nullptr)) {
        recorder->setOnAudioLevel({});
        recorder->setOnCaptureInvalidated({});
        recorder->stopCapture();
    }
}

void RecorderPoolCaptureSource::cancelCapture()
{
    if (auto recorder = std::exchange(m_recorder, nullptr)) {
        recorder->setOnAudioLevel({});
        recorder->setOnCaptureInvalidated({});
        recorder->cancelCapture();
    }
}

double RecorderPoolCaptureSource::uptimeSeconds() const
{
    return captureUptimeSeconds(m_clock);
}

} // namespace talvenor
