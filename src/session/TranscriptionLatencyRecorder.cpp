/*
 * Each setter replaces its whole list before it signals, so observers read the new records; an
 * equal list signals too.
 */
#include "session/TranscriptionLatencyRecorder.h"

namespace talvenor {

void TranscriptionLatencyRecorder::setSamples(QList<TranscriptionLatencySample> samples)
{
    m_samples = std::move(samples);
    Q_EMIT samplesChanged();
}

void TranscriptionLatencyRecorder::setStartupSamples(QList<RecordingStartupLatencySample> samples)
{
    m_startupSamples = std::move(samples);
    Q_EMIT startupSamplesChanged();
}

} // namespace talvenor
