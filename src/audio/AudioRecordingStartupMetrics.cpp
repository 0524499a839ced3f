/*
 * Collects the timings of a start from whichever threads reach each stage and turns them into one
 * log line of key=value pairs. Setters fill a single Snapshot under the lock, and beginAttempt()
 * clears part of it before a retry. log() copies the Snapshot and passes the copy to formatLine(),
 * which needs no lock.
 */
#include "audio/AudioRecordingStartupMetrics.h"

#include "core/LogText.h"

#include <QStringList>

#include <cmath>

namespace talvenor {

AudioRecordingStartupMetrics::AudioRecordingStartupMetrics(double intentStartedAtSeconds, QString entryPoint)
    : m_intentStartedAt(intentStartedAtSeconds)
{
    m_value.entryPoint = std::move(entryPoint);
}

void AudioRecordingStartupMetrics::setPreparation(double seconds)
{
    std::lock_guard lock(m_lock);
    m_value.preparation = seconds;
}

void AudioRecordingStartupMetrics::setGateWait(double seconds)
{
    std::lock_guard lock(m_lock);
    m_value.gateWait = seconds;
}

void AudioRecordingStartupMetrics::setCaptureStarted(double seconds)
{
    std::lock_guard lock(m_lock);
    m_value.captureStarted = seconds;
}

void AudioRecordingStartupMetrics::markFirstBuffer(double seconds)
{
    std::lock_guard lock(m_lock);
    // Later calls in the same attempt are ignored, so the first time stands until beginAttempt()
    // clears it.
    if (!m_value.firstBuffer)
        m_value.firstBuffer = seconds;
}

void AudioRecordingStartupMetrics::markFirstSamples(double seconds)
{
    std::lock_guard lock(m_lock);
    if (!m_value.firstSamples)
        m_value.firstSamples = seconds;
}

void AudioRecordingStartupMetrics::setReady(double seconds)
{
    std::lock_guard lock(m_lock);
    m_value.ready = seconds;
}

void AudioRecordingStartupMetrics::setCacheHit(bool cacheHit)
{
    std::lock_guard lock(m_lock);
    m_value.cacheHit = cacheHit;
}

// Preparation, gate wait and cache hit survive, as they are not cleared here. Resetting the two
// first-marks is what lets the new attempt record its own, since they refuse to overwrite a set
// value.
void AudioRecordingStartupMetrics::beginAttempt(int retryCount)
{
    std::lock_guard lock(m_lock);
    m_value.retryCount = retryCount;
    m_value.captureStarted.reset();
    m_value.firstBuffer.reset();
    m_value.firstSamples.reset();
    m_value.ready.reset();
}

AudioRecordingStartupMetrics::Snapshot AudioRecordingStartupMetrics::snapshot() const
{
    std::lock_guard lock(m_lock);
    return m_value;
}

QString AudioRecordingStartupMetrics::formatMilliseconds(const std::optional<double> &seconds)
{
    // NaN and infinity are caught here too, because llround has no defined result for them.
    if (!seconds || !std::isfinite(*seconds))
        return QStringLiteral("unavailable");
    // For example, 0.0625 s becomes 62.5 and prints as "63", while 0.2504 s prints as "250".
    return QString::number(qint64(std::llround(*seconds * 1000.0)));
}

QString AudioRecordingStartupMetrics::log(bool succeeded) const
{
    return formatLine(snapshot(), succeeded);
}

QString AudioRecordingStartupMetrics::formatLine(const Snapshot &value, bool succeeded)
{
    // Every key is written even when its timing is unset, so the line has the same ten pairs in
    // the same order each time.
    const QStringList pairs{
        QStringLiteral("[StartupLatency] entry=") + value.entryPoint,
        QStringLiteral("succeeded=") + logText::boolText(succeeded),
        QStringLiteral("cache_hit=") + logText::boolText(value.cacheHit),
        QStringLiteral("retries=") + QString::number(value.retryCount),
        QStringLiteral("preparation_ms=") + formatMilliseconds(value.preparation),
        QStringLiteral("gate_wait_ms=") + formatMilliseconds(value.gateWait),
        QStringLiteral("capture_started_ms=") + formatMilliseconds(value.captureStarted),
        QStringLiteral("first_buffer_ms=") + formatMilliseconds(value.firstBuffer),
        QStringLiteral("first_samples_ms=") + formatMilliseconds(value.firstSamples),
        QStringLiteral("capture_ready_ms=") + formatMilliseconds(value.ready),
    };
    return pairs.join(QLatin1Char(' '));
}

} // namespace talvenor
