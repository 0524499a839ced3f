#pragma once

#include "session/RecordingStartupLatencySample.h"
#include "session/TranscriptionLatencySample.h"

#include <QList>
#include <QObject>

namespace talvenor {

// The latency records of this run, for a debug view to observe: one list of processed
// dictations, one of microphone starts. Main thread only.
class TranscriptionLatencyRecorder final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<TranscriptionLatencySample> samples READ samples WRITE setSamples NOTIFY samplesChanged)
    Q_PROPERTY(QList<RecordingStartupLatencySample> startupSamples READ startupSamples WRITE setStartupSamples
                   NOTIFY startupSamplesChanged)
public:
    using QObject::QObject;

    const QList<TranscriptionLatencySample> &samples() const { return m_samples; }
    void setSamples(QList<TranscriptionLatencySample> samples);
    const QList<RecordingStartupLatencySample> &startupSamples() const { return m_startupSamples; }
    void setStartupSamples(QList<RecordingStartupLatencySample> samples);

Q_SIGNALS:
    void samplesChanged();
    void startupSamplesChanged();

private:
    QList<TranscriptionLatencySample> m_samples;
    QList<RecordingStartupLatencySample> m_startupSamples;
};

} // namespace talvenor
