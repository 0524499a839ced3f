/*
 * Copies a metrics snapshot into a flat sample and back again, so the sample's log line comes from
 * the formatter the metrics class itself provides. The outcome, the feedback time and the
 * timestamp are passed in beside the snapshot, which does not supply them.
 */
#include "session/RecordingStartupLatencySample.h"

#include <cmath>

namespace talvenor {

RecordingStartupLatencySample RecordingStartupLatencySample::fromMetrics(
    const AudioRecordingStartupMetrics::Snapshot &metrics, bool succeeded, double uiFeedback, QDateTime recordedAt)
{
    RecordingStartupLatencySample sample;
    sample.recordedAt = std::move(recordedAt);
    sample.cacheHit = metrics.cacheHit;
    sample.succeeded = succeeded;
    sample.uiFeedback = uiFeedback;
    sample.captureStarted = metrics.captureStarted;
    sample.firstBuffer = metrics.firstBuffer;
    sample.captureReady = metrics.ready;
    sample.entryPoint = metrics.entryPoint;
    sample.preparation = metrics.preparation;
    sample.gateWait = metrics.gateWait;
    sample.firstSamples = metrics.firstSamples;
    sample.retryCount = metrics.retryCount;
    return sample;
}

QString RecordingStartupLatencySample::startupLine() const
{
    // Optional timings that were never measured stay empty through this round trip instead of
    // turning into zero. The feedback time is left out, as it has its own line.
    AudioRecordingStartupMetrics::Snapshot metrics;
    metrics.entryPoint = entryPoint;
    metrics.preparation = preparation;
    metrics.gateWait = gateWait;
    metrics.captureStarted = captureStarted;
    metrics.firstBuffer = firstBuffer;
    metrics.firstSamples = firstSamples;
    metrics.ready = captureReady;
    metrics.cacheHit = cacheHit;
    metrics.retryCount = retryCount;
    return AudioRecordingStartupMetrics::formatLine(metrics, succeeded);
}

QString RecordingStartupLatencySample::uiFeedbackLine(double uiFeedbackSeconds, int queueCount)
{
    // Rounds to the nearest whole millisecond: 0.1234 seconds is written as 123.
    return QStringLiteral("[StartupLatency] ui_feedback_ms=%1 queueCount=%2")
        .arg(qint64(std::llround(uiFeedbackSeconds * 1000.0)))
        .arg(queueCount);
}

} // namespace talvenor
