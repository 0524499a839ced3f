/*
 * Runs one recording at a time and reports its state, duration and levels; at the end it passes on
 * the sample count, length and peak, and drops the samples themselves. startRecording() marks an
 * attempt as pending, handleStartFinished() turns it into a running capture or back into idle, and
 * endCapture() finishes it, kept or cancelled. The sample buffer is filled under m_bufferLock by a
 * consumer that may run on the audio thread. Levels reach this object as queued calls, tagged with
 * a generation number that tells one recording's levels from another's.
 */
#include "session/CaptureOnlyRecordingSessionCoordinator.h"

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecordingStartupMetrics.h"
#include "platform/Clock.h"
#include "session/RecordingCaptureSource.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace talvenor {

namespace {

// Minutes are not split into hours: 75 seconds give "01:15", 3725 seconds give "62:05".
QString formatDuration(std::chrono::seconds elapsed)
{
    const auto minutes = elapsed.count() / 60;
    const auto seconds = elapsed.count() % 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
}

} // namespace

CaptureOnlyRecordingSessionCoordinator::CaptureOnlyRecordingSessionCoordinator(Dependencies dependencies,
                                                                               Callbacks callbacks, QObject *parent)
    : RecordingSessionCoordinator(parent)
    , m_dependencies(std::move(dependencies))
    , m_callbacks(std::move(callbacks))
    , m_durationTimer(m_dependencies.clock.createTimer(this))
{
    connect(m_durationTimer.get(), &ClockTimer::timedOut, this, &CaptureOnlyRecordingSessionCoordinator::updateDuration);
}

// A pending start counts as well as a running capture, since startCapture() has already been
// called for it.
CaptureOnlyRecordingSessionCoordinator::~CaptureOnlyRecordingSessionCoordinator()
{
    if (m_startup)
        m_startup->cancel();
    if (m_isCapturing || m_lifecycle.pendingAttemptID)
        m_dependencies.capture.cancelCapture();
}

void CaptureOnlyRecordingSessionCoordinator::startRecording()
{
    // Busy while a start is pending or a capture runs.
    if (m_lifecycle.pendingAttemptID || m_isCapturing)
        return;
    const double intent = m_dependencies.capture.uptimeSeconds();
    const QUuid attemptID = QUuid::createUuid();
    // Set before the capture is asked to start, so that a second start is refused and the result
    // can be matched to this attempt.
    m_lifecycle.pendingAttemptID = attemptID;
    m_lifecycle.stopRequestedWhileStarting = false;

    m_startup = std::make_shared<AudioCaptureStartup>();
    m_metrics = std::make_shared<AudioRecordingStartupMetrics>(intent, QStringLiteral("recording"));
    {
        std::lock_guard lock(*m_bufferLock);
        // A new vector for each recording: a consumer left over from an earlier one keeps
        // appending to its own buffer and cannot mix its samples into this one.
        m_samples = std::make_shared<std::vector<float>>();
    }
    // The consumer owns what it touches: it may outlive this recording on the audio thread.
    m_startup->samples().setConsumer([lock = m_bufferLock, samples = m_samples](const std::vector<float> &block) {
        std::lock_guard guard(*lock);
        samples->insert(samples->end(), block.begin(), block.end());
    });
    m_levelGate = WaveformLevelGate{};
    // Levels still queued from an earlier recording carry a lower number and are dropped on
    // arrival.
    const quint64 levelGeneration = ++m_levelGeneration;
    QPointer<CaptureOnlyRecordingSessionCoordinator> self(this);
    auto startup = m_startup;
    auto onLevel = [self, startup, levelGeneration](float level) {
        // The peak is raised here, in the capture's own call, and so takes in every finite level,
        // including those the gate later keeps from the waveform.
        if (std::isfinite(level))
            startup->raiseRecordedPeak(level);
        QMetaObject::invokeMethod(
            self.data(),
            [self, level, levelGeneration] {
                if (self && self->m_levelGeneration == levelGeneration)
                    self->handleLevel(level);
            },
            Qt::QueuedConnection);
    };
    m_metrics->setPreparation(m_dependencies.capture.uptimeSeconds() - intent);
    const bool whisper = m_dependencies.isWhisperModeEnabled && m_dependencies.isWhisperModeEnabled();
    m_dependencies.capture.startCapture(whisper, m_startup, m_metrics, std::move(onLevel));
    m_startup->whenStarted(this, [this, attemptID](std::exception_ptr error) { handleStartFinished(attemptID, error); });
}

void CaptureOnlyRecordingSessionCoordinator::handleStartFinished(const QUuid &attemptID, std::exception_ptr error)
{
    // cancelForComboKey() clears the pending attempt and a later start sets another ID, so a late
    // result changes nothing here.
    if (m_lifecycle.pendingAttemptID != attemptID)
        return; // superseded or cancelled meanwhile
    const bool succeeded = !error;
    // The metrics are logged for a failed start too, hence before the failure branch.
    if (m_metrics) {
        m_dependencies.log(m_metrics->log(succeeded));
        m_metrics.reset();
    }
    if (!succeeded) {
        QString reason = QStringLiteral("unknown error");
        // An exception_ptr can be read only by rethrowing it; anything not derived from
        // std::exception keeps "unknown error".
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &exception) {
            reason = QString::fromUtf8(exception.what());
        } catch (...) {
        }
        m_dependencies.log(QStringLiteral("[App] Recording start failed: ") + reason);
        m_lifecycle.pendingAttemptID.reset();
        m_lifecycle.stopRequestedWhileStarting = false;
        m_startup.reset();
        setState(AppState::idle());
        return;
    }
    if (!m_lifecycle.activatePendingAttempt(attemptID)) {
        m_startup->cancel();
        return;
    }
    m_isCapturing = true;
    // The duration counts from here, not from the request to start, so the time the start took is
    // left out.
    m_captureStartedAt = m_dependencies.clock.monotonicNow();
    m_dependencies.log(QStringLiteral("[App] Recording started after first audio buffer"));
    setState(AppState::recording());
    m_callbacks.onRecordingDurationChanged(formatDuration(std::chrono::seconds(0)));
    m_durationTimer->start(std::chrono::seconds(1), ClockTimer::Mode::Repeating);
    // Reads the request and clears it in one step. A stop asked for during the start is carried
    // out after kDeferredStopDelay rather than at once.
    if (std::exchange(m_lifecycle.stopRequestedWhileStarting, false)) {
        QPointer<CaptureOnlyRecordingSessionCoordinator> self(this);
        QTimer::singleShot(kDeferredStopDelay, this, [self] {
            if (self)
                self->stopRecording();
        });
    }
}

void CaptureOnlyRecordingSessionCoordinator::handleLevel(float level)
{
    // Levels are let through while the start is still pending, so the waveform can move before the
    // recording state is reported.
    if (!m_isCapturing && !m_lifecycle.pendingAttemptID)
        return;
    if (m_levelGate.shouldPublish(m_dependencies.clock.monotonicNow()) && m_dependencies.onWaveformLevel)
        m_dependencies.onWaveformLevel(level);
}

void CaptureOnlyRecordingSessionCoordinator::stopRecording()
{
    // A capture that has not started yet is not stopped: the request is kept, and
    // handleStartFinished() acts on it.
    if (m_lifecycle.pendingAttemptID) {
        m_lifecycle.stopRequestedWhileStarting = true;
        return;
    }
    if (!m_isCapturing)
        return;
    endCapture(true);
}

// Drops the recording in either phase. A pending start is undone here, without the "cancelled" log
// line; a running capture goes through endCapture(), which emits no recordingFinished when it is
// not kept.
void CaptureOnlyRecordingSessionCoordinator::cancelForComboKey()
{
    if (m_lifecycle.pendingAttemptID) {
        m_dependencies.capture.cancelCapture();
        if (m_startup)
            m_startup->cancel();
        m_lifecycle = RecordingStartLifecycle{};
        m_startup.reset();
        m_metrics.reset();
        setState(AppState::idle());
        return;
    }
    if (m_isCapturing)
        endCapture(false);
}

void CaptureOnlyRecordingSessionCoordinator::cancelTranscriptionQueue()
{
    m_dependencies.log(QStringLiteral("[App] User cancelled transcription queue"));
    cancelForComboKey();
}

void CaptureOnlyRecordingSessionCoordinator::endCapture(bool keepRecording)
{
    // The samples are closed and the peak is read while m_startup is still held; it is let go
    // further down.
    m_startup->samples().close();
    const float peak = m_startup->recordedPeak();
    if (keepRecording)
        m_dependencies.capture.stopCapture();
    else
        m_dependencies.capture.cancelCapture();
    m_startup.reset();
    m_isCapturing = false;
    m_lifecycle = RecordingStartLifecycle{};
    m_durationTimer->stop();
    // Makes the levels already queued for this recording stale, even if a new one starts before
    // they arrive.
    ++m_levelGeneration;

    std::size_t sampleCount = 0;
    {
        // The lock is needed because the consumer may still be appending. Letting go of m_samples
        // drops only this reference; the consumer holds its own.
        std::lock_guard lock(*m_bufferLock);
        sampleCount = m_samples ? m_samples->size() : 0;
        m_samples.reset();
    }
    if (keepRecording) {
        // The count is made a double first, so fractions of a second are kept: 24000 samples at a
        // rate of 16000 would give 1.50 s.
        FinishedRecording recording{sampleCount, double(sampleCount) / kSampleRate, peak};
        // Stored before the signal, so a slot that reads the last recording finds this one.
        // Directly connected slots run before the idle state is reported below, but with
        // m_isCapturing already false.
        m_lastRecording = recording;
        m_dependencies.log(QStringLiteral("[App] Recording stopped samples=%1 duration=%2s")
                               .arg(sampleCount)
                               .arg(recording.durationSeconds, 0, 'f', 2));
        Q_EMIT recordingFinished(recording);
    } else {
        m_dependencies.log(QStringLiteral("[App] Recording cancelled"));
    }
    setState(AppState::idle());
}

void CaptureOnlyRecordingSessionCoordinator::setState(const AppState &state)
{
    m_callbacks.onStateChanged(state);
}

void CaptureOnlyRecordingSessionCoordinator::updateDuration()
{
    // Worked out from the start time at each tick, so late ticks do not add up to an error. The
    // cast cuts off fractions: 1.9 seconds show as "00:01".
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(m_dependencies.clock.monotonicNow() - m_captureStartedAt);
    m_callbacks.onRecordingDurationChanged(formatDuration(elapsed));
}

} // namespace talvenor
