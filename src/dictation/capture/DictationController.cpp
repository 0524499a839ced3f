/*
 * Runs one microphone capture at a time from key-down to the processing queue and keeps the app
 * state in step with both. A start creates an attempt with its own id, sample buffer and startup
 * object; callbacks carry that id, so those of a replaced attempt are ignored. Stopping, or a
 * microphone that moves away, gathers the capture into a `CompletedCapture`, which is dropped or
 * queued, while cancels and failures discard it. The sample queue has to be closed before the
 * preparation is released or cancelled, because the consumer reaches the session or journal writer
 * through a bare pointer. What the user sees next is decided by the settle methods from three
 * things: a running capture, the interruption pause and the queue's processing slot.
 */
#include "dictation/capture/DictationController.h"

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecordingStartupError.h"
#include "audio/AudioRecordingStartupMetrics.h"
#include "core/MainThreadQueue.h"
#include "dictation/processing/DictationQueue.h"
#include "insertion/TextInsertionTarget.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/LiveTyping.h"
#include "session/QueuedRecordingSession.h"
#include "session/RecordingCapturePreparation.h"
#include "session/RecordingCaptureSource.h"
#include "session/RecordingStartupLatencySample.h"
#include "dictation/take/TextResultState.h"

#include <QPointer>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace talvenor {

namespace {

// The shortest decimal form that reads back as the same float.
QString shortestDecimal(float value)
{
    // 32 characters are ample: the shortest form of a float has at most nine significant digits
    // plus sign, point and exponent. Going through `QString::number` would widen the value to
    // double first, so 0.05f could show as 0.0500000007 instead of 0.05.
    char text[32];
    const auto result = std::to_chars(std::begin(text), std::end(text), value);
    return QString::fromLatin1(text, int(result.ptr - text));
}

// The error has to be rethrown to reach its type. `error` must not be null, which holds for the
// one caller, as `handleStartFinished` comes here only with an error set.
QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

QString invalidationKindName(AudioCaptureInvalidationKind kind)
{
    return kind == AudioCaptureInvalidationKind::routeChanged ? QStringLiteral("routeChanged")
                                                              : QStringLiteral("processingFailure");
}

// Tells a start that was called off from one that failed: the first ends quietly, the second is
// reported as `CaptureEnd::failed`. Like `describe`, it needs a non-null error.
bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AudioCaptureCancelled &) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

DictationController::DictationController(Dependencies dependencies, QObject *parent)
    : RecordingSessionCoordinator(parent)
    , m_dependencies(std::move(dependencies))
    , m_durationTimer(m_dependencies.clock.createTimer(this))
    , m_deferredStopTimer(m_dependencies.clock.createTimer(this))
    , m_interruptionHintTimer(m_dependencies.clock.createTimer(this))
{
    connect(m_durationTimer.get(), &ClockTimer::timedOut, this, &DictationController::tickDuration);
    // The id is tested for being set before the comparison because two empty optionals compare
    // equal: without that test, a timeout with no attempt on either side would pass as a match.
    connect(m_deferredStopTimer.get(), &ClockTimer::timedOut, this, [this] {
        // Only the attempt that asked for the stop is stopped.
        if (m_deferredStopAttemptID && m_lifecycle.activeAttemptID == m_deferredStopAttemptID)
            stopRecording();
        // Cleared whether or not the stop ran, so the request is used up by this one timeout.
        m_deferredStopAttemptID.reset();
    });
    connect(m_interruptionHintTimer.get(), &ClockTimer::timedOut, this, [this] {
        // The flag falls before the continuation runs, since `presentTranscribingState` does
        // nothing while the pause is showing. The continuation is moved out first, so one stored
        // while it runs is not wiped.
        m_isShowingCaptureInterruptionHint = false;
        auto continuation = std::exchange(m_interruptionContinuation, nullptr);
        if (continuation)
            continuation();
        // A runner that waited for the pause takes its take now.
        m_dependencies.queue.resumeAfterHint();
    });
    DictationQueue &queue = m_dependencies.queue;
    // A take reaches the transcribing state through this signal, and the state is left again once
    // the queue has drained. Both handlers first check that no capture is running, so work in the
    // background never replaces the recording state.
    connect(&queue, &DictationQueue::sessionTaken, this, &DictationController::presentTranscribingState);
    connect(&queue, &DictationQueue::drained, this, &DictationController::settleAfterQueue);
}

DictationController::~DictationController()
{
    if (m_captureStartup)
        m_captureStartup->cancel();
    if (isCaptureInProgress())
        m_dependencies.capture.cancelCapture();
}

// Minutes are not wrapped into hours and a negative time counts as zero: 75 s gives "01:15", 3725
// s gives "62:05", -3 s gives "00:00".
QString DictationController::formatElapsed(std::chrono::seconds elapsed)
{
    const auto total = std::max<qint64>(elapsed.count(), 0);
    return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
}

// ---- Start --------------------------------------------------------------------------------

void DictationController::startRecording()
{
    // Read before anything else, so the startup latency also includes the permission check below.
    const double intent = m_dependencies.capture.uptimeSeconds();
    if (!m_dependencies.refreshRequiredPermissions()) {
        Q_EMIT permissionSettingsRequested();
        return;
    }
    // A second start during a capture, or while a result is being applied, is ignored without a
    // signal; only a full queue is reported as a refusal.
    if (isCaptureInProgress() || m_dependencies.results.isApplying)
        return;
    // The comparison is strict, so a start with exactly `kMaximumCapturesAhead` captures ahead is
    // still accepted.
    if (m_dependencies.queue.state().capturesAhead() > kMaximumCapturesAhead) {
        Q_EMIT startRefused(StartRefusal::queueFull);
        return;
    }

    m_recordingIntentStartedAtUptime = intent;
    // From here the attempt is pending. It becomes active in `handleStartFinished` when the
    // startup completes without an error, and a stop asked for before then is only noted in the
    // lifecycle.
    const QUuid attemptID = QUuid::createUuid();
    m_lifecycle = RecordingStartLifecycle{attemptID, std::nullopt, false};
    const bool whisper = m_dependencies.isWhisperModeEnabled();
    m_recordingProcessingMode = whisper ? AudioCaptureProcessingMode::whisper : AudioCaptureProcessingMode::standard;

    auto startup = std::make_shared<AudioCaptureStartup>();
    m_captureStartup = startup;
    m_startupMetrics = std::make_shared<AudioRecordingStartupMetrics>(intent, QStringLiteral("recording"));
    m_peakAudioLevel = 0;
    // A buffer per attempt: a late block of an older capture can never reach this one.
    m_captureBuffer = std::make_shared<CaptureBuffer>();

    QPointer<DictationController> self(this);
    // Audio thread: the startup keeps every finite level as the peak. Only what the capsule can
    // draw crosses to the main thread: the gate, judged by the time each level was read, lets
    // at most 30 a second through, so the main thread is not woken for every block. A report
    // carries the attempt, so one of a replaced attempt changes nothing, and the time it was
    // read, so the capsule can tell how long the hop took. The recorder copies this callback for
    // every block, hence the shared gate.
    auto levelGate = std::make_shared<WaveformLevelGate>();
    auto onLevel = [self, startup, attemptID, levelGate, clock = &m_dependencies.clock](float level) {
        // The peak is raised before the gate decides, so a loud block between two published levels
        // still counts when the take is judged for speech. Infinite and NaN levels are left out.
        if (std::isfinite(level))
            startup->raiseRecordedPeak(level);
        const MonotonicTime capturedAt = clock->monotonicNow();
        if (!levelGate->shouldPublish(capturedAt))
            return;
        // `self` is tested inside the posted call and not here, because the controller could be
        // destroyed between a test on the audio thread and the call on the main thread.
        MainThreadQueue::shared().post([self, attemptID, level, capturedAt] {
            if (self)
                self->handleAudioLevel(attemptID, level, capturedAt);
        });
    };
    auto onInvalidated = [self, attemptID](const AudioCaptureInvalidation &invalidation) {
        if (self)
            self->handleCaptureInvalidated(attemptID, invalidation);
    };
    auto onRouteReady = [self, attemptID](const AudioInputRoutePreparation &route) {
        if (self)
            self->handleCaptureRouteReady(attemptID, route);
    };
    // The microphone starts before the interface reacts and before the take is configured. No
    // consumer is set yet, so early blocks are held in the startup's sample queue until
    // `setConsumer` below.
    const std::optional<AudioInputRoutePreparation> preparedRoute = m_dependencies.capture.startCapture(
        whisper, startup, m_startupMetrics, std::move(onLevel), std::move(onInvalidated), std::move(onRouteReady));

    m_dependencies.queue.stopLiveTyping();
    // `IdleMemoryRelease` stops its timer on this signal, so a pending release does not run into
    // the new take.
    Q_EMIT captureStarting();

    // Reported before the focused field is read and the take configured: nothing the capsule
    // shows of it depends on them, and the window's mapping runs on the X server meanwhile.
    m_recordingStartTime = m_dependencies.clock.monotonicNow();
    Q_EMIT captureStarted(whisper, microphoneIndicator(preparedRoute));
    // The recording state is shown while the attempt is still pending, before any audio has
    // arrived. `handleStartFinished` sets it again once the capture is active, or the failure
    // paths take it back.
    setState(AppState::recording());
    startDurationTimer();
    Q_EMIT captureActivityChanged();

    // Seconds from key-down to the interface having been told: an intent at 100.000 and a reading
    // of 100.045 give 0.045.
    const double now = m_dependencies.capture.uptimeSeconds();
    m_startupUIFeedbackLatency = now - intent;
    m_startupMetrics->setPreparation(now - intent);
    m_dependencies.log(RecordingStartupLatencySample::uiFeedbackLine(m_startupUIFeedbackLatency, m_dependencies.queue.state().queueCount()));

    // The focused field, and with it the take's configuration, segmentation and live typing.
    // Nothing runs between the capture's start and here, so the field is the one the key-down
    // found.
    m_captureTarget = m_dependencies.captureTarget();
    m_captureLiveDelivery.reset();
    RecordingCaptureSetup setup;
    // Without a preparation the default setup stands: no session, no journal and no live delivery,
    // and the samples only fill the buffer.
    if (m_dependencies.preparation)
        setup = m_dependencies.preparation->prepare(m_dependencies.liveTyping, m_captureTarget);
    // The setup is kept in members until the capture ends. `makeCompletedCapture` then moves it
    // into the take, or `dropCaptureSetup` and `discardCaptureLiveTyping` give it up, so session,
    // journal and live delivery each have one way out.
    m_captureTextDisplayMode = setup.textDisplayMode;
    m_captureCharacterByCharacterEnabled = setup.characterByCharacterEnabled;
    m_captureModelConfiguration = std::move(setup.modelConfiguration);
    m_captureAccelerationID = setup.accelerationID;
    m_captureTakeID = setup.takeID;
    m_captureLiveDelivery = std::move(setup.liveDelivery);

    // Blocks captured since the microphone started wait in the queue and arrive now, in order.
    // The segmentation gets each block under the buffer's lock, so it sees the buffer's order.
    // The waveform gets each block after the buffer, outside its lock.
    std::function<void(std::span<const float>)> waveform =
        m_dependencies.waveformSampleSink ? m_dependencies.waveformSampleSink() : nullptr;
    // The consumer shares ownership of the buffer and does not capture the controller, since
    // blocks are handed over on the audio thread. `setup.appendSamples` is moved into it here and
    // must not be used from `setup` afterwards.
    startup->samples().setConsumer([buffer = m_captureBuffer, segment = std::move(setup.appendSamples),
                                    waveform = std::move(waveform)](const std::vector<float> &block) {
        {
            std::lock_guard lock(buffer->lock);
            buffer->samples.insert(buffer->samples.end(), block.begin(), block.end());
            if (segment)
                segment(block);
        }
        if (waveform)
            waveform(block);
    });

    // Held weakly: the startup keeps this completion, and must not keep itself.
    startup->whenStarted(this, [this, attemptID, weakStartup = std::weak_ptr(startup)](std::exception_ptr error) {
        // With the startup gone there is nothing to ask for a result, so an attempt that is still
        // pending is cancelled rather than left pending for good.
        if (auto started = weakStartup.lock())
            handleStartFinished(attemptID, started, error);
        else if (m_lifecycle.pendingAttemptID == attemptID)
            cancelRecordingStartup(QStringLiteral("startup_released"));
    });
}

void DictationController::handleStartFinished(const QUuid &attemptID,
                                                      const std::shared_ptr<AudioCaptureStartup> &startup,
                                                      std::exception_ptr error)
{
    // No error means the first audio buffer has arrived, and only now does the attempt count as
    // capturing. The other two outcomes are a cancellation, which ends quietly, and a failure,
    // which the user is told about.
    if (!error) {
        if (!m_lifecycle.activatePendingAttempt(attemptID)) {
            startup->cancel(); // replaced before its first buffer
            return;
        }
        m_isCapturing = true;
        Q_EMIT recordingBegan(m_recordingProcessingMode == AudioCaptureProcessingMode::whisper);
        setState(AppState::recording());
        Q_EMIT captureActivityChanged();
        m_dependencies.log(QStringLiteral("[App] Recording started after first audio buffer"));
        finishStartupMetrics(true);
        // The key was released before the microphone was ready. The capture is not stopped at once
        // but runs on for `kDeferredStopDelay`; the attempt id is kept so that the timer cannot
        // stop a later recording.
        if (std::exchange(m_lifecycle.stopRequestedWhileStarting, false)) {
            m_deferredStopAttemptID = attemptID;
            m_deferredStopTimer->start(kDeferredStopDelay);
        }
        return;
    }

    if (startup->isCancelled() || isCancellation(error)) {
        // `cancelRecordingStartup` clears the pending id before it cancels the startup, so the
        // completion of such a cancel ends here, with its cleaning up already done.
        if (m_lifecycle.pendingAttemptID != attemptID)
            return;
        // The pending attempt is cleared before `settleAfterCapture` picks the next state, or the
        // dead start could still be taken for a capture in progress.
        resetStart();
        m_dependencies.log(QStringLiteral("[App] Recording startup cancelled"));
        finishStartupMetrics(false);
        settleAfterCapture(true);
        return;
    }

    // Closed even for an attempt that is no longer pending, so that its consumer gets no further
    // blocks.
    startup->samples().close();
    if (m_lifecycle.pendingAttemptID != attemptID)
        return;
    resetStart();
    m_dependencies.log(QStringLiteral("[App] Recording failed: ") + describe(error));
    finishStartupMetrics(false);
    // A start can fail because microphone access was withdrawn, so the permission is read afresh
    // and the settings are asked for only if it is missing.
    if (!m_dependencies.refreshMicrophoneGranted())
        Q_EMIT permissionSettingsRequested();
    Q_EMIT captureEnded(CaptureEnd::failed);
    // With takes still in the queue the next state depends on them, and `settleAfterCapture`
    // chooses between transcribing and idle.
    if (m_dependencies.queue.state().isIdle())
        setState(AppState::idle());
    else
        settleAfterCapture(true);
}

// Pending and active both count, because levels and route reports can arrive before the start has
// completed. An empty id never equals `attemptID`, so after a capture has ended its late reports
// are refused.
bool DictationController::isCurrentAttempt(const QUuid &attemptID) const
{
    return m_lifecycle.pendingAttemptID == attemptID || m_lifecycle.activeAttemptID == attemptID;
}

std::optional<RecordingMicrophoneIndicatorState>
DictationController::microphoneIndicator(const std::optional<AudioInputRoutePreparation> &preparedRoute) const
{
    const RecordingCaptureSource &capture = m_dependencies.capture;
    const MicrophoneIndicatorPreference preference = capture.microphoneIndicatorPreference();
    // Only a user who set a preferred microphone apart from the fallback one needs telling which
    // of the two records.
    const bool shows = preference.showMicrophoneIndicator && preference.preferredDeviceId != kSystemDefaultDeviceId
                       && preference.preferredDeviceId != preference.fallbackDeviceId;
    if (!shows)
        return std::nullopt;
    std::optional<RecordingMicrophoneIndicatorState> indicator;
    // The sources are tried from the surest to the vaguest: the route this start has prepared, the
    // recently used route, the predicted microphone, and last a pending indicator. An empty return
    // value means that no indicator is to be shown at all.
    if (preparedRoute) {
        indicator = RecordingMicrophoneIndicatorState::resolved(preparedRoute->source == AudioInputRouteSource::primary
                                                                    ? RecordingMicrophoneRole::preferred
                                                                    : RecordingMicrophoneRole::fallback,
                                                                preparedRoute->selectedDeviceName);
    }
    if (!indicator)
        indicator = capture.recentMicrophoneRoute();
    if (!indicator)
        indicator = capture.predictedMicrophone();
    return indicator.value_or(RecordingMicrophoneIndicatorState::pending());
}

void DictationController::handleCaptureRouteReady(const QUuid &attemptID, const AudioInputRoutePreparation &route)
{
    if (isCurrentAttempt(attemptID))
        Q_EMIT microphoneRouteOpened(route.selectedDeviceName, route.source);
}

void DictationController::handleAudioLevel(const QUuid &attemptID, float level, MonotonicTime capturedAt)
{
    if (!isCurrentAttempt(attemptID))
        return;
    // An infinite level would stay the peak for the rest of the take and make a short silent one
    // look loud enough to keep. The level is still passed on to the listeners below.
    if (std::isfinite(level))
        m_peakAudioLevel = std::max(m_peakAudioLevel, level);
    Q_EMIT levelChanged(level, capturedAt);
}

void DictationController::handleCaptureInvalidated(const QUuid &attemptID,
                                                           const AudioCaptureInvalidation &invalidation)
{
    // Cancelling the startup is enough here; the attempt is cleaned up in `handleStartFinished`
    // when the startup reports the cancellation.
    if (m_lifecycle.pendingAttemptID == attemptID) {
        // The microphone never delivered: the start ends on its cancellation path.
        if (m_captureStartup)
            m_captureStartup->cancel();
        return;
    }
    // An attempt that was stopped or replaced has already given up its samples, so a late report
    // about it is ignored.
    if (m_lifecycle.activeAttemptID != attemptID || !m_isCapturing)
        return;
    if (m_captureStartup) {
        m_peakAudioLevel = std::max(m_peakAudioLevel, m_captureStartup->recordedPeak());
        m_captureStartup->samples().close();
    }
    m_dependencies.capture.cancelCapture();
    // The startup and the capturing flag are cleared before the take is handed on, because the
    // code that picks the next state asks whether a capture is in progress.
    m_captureStartup.reset();
    m_isCapturing = false;
    Q_EMIT microphoneAbandoned();
    m_dependencies.log(QStringLiteral("[App] Recording capture invalidated kind=%1 error=%2")
                           .arg(invalidationKindName(invalidation.kind),
                                describeCaptureError(invalidation.error)));
    if (invalidation.kind == AudioCaptureInvalidationKind::routeChanged) {
        // The microphone moved mid-take: what was recorded is processed like a normal take.
        enqueueCompletedCapture(makeCompletedCapture(), true);
        Q_EMIT captureActivityChanged();
        return;
    }
    // The audio path failed: what it delivered cannot be trusted, so the take is dropped.
    discardCapture(makeCompletedCapture());
    Q_EMIT captureEnded(CaptureEnd::failed);
    Q_EMIT captureActivityChanged();
    setState(AppState::idle());
}

// Cleans up after a start that ended by itself, with a failure or a cancellation already reported
// by the startup. `cancelRecordingStartup` does the same for a start that is still running and
// also cancels the startup. Neither picks the next state.
void DictationController::resetStart()
{
    Q_EMIT microphoneAbandoned();
    m_lifecycle.pendingAttemptID.reset();
    m_lifecycle.stopRequestedWhileStarting = false;
    // Closed first: no block reaches the segmentation once it is cancelled.
    if (auto startup = std::exchange(m_captureStartup, nullptr))
        startup->samples().close();
    m_dependencies.capture.cancelCapture();
    m_recordingStartTime.reset();
    m_durationTimer->stop();
    m_recordingProcessingMode = AudioCaptureProcessingMode::standard;
    emptyCaptureBuffer();
    dropCaptureSetup();
    discardCaptureLiveTyping();
}

void DictationController::startDurationTimer()
{
    // `startRecording` has already set the time, so the count includes the wait for the first
    // buffer; the value set here only serves a call without one.
    if (!m_recordingStartTime)
        m_recordingStartTime = m_dependencies.clock.monotonicNow();
    m_durationTimer->start(std::chrono::seconds(1), ClockTimer::Mode::Repeating);
}

void DictationController::tickDuration()
{
    if (!m_recordingStartTime)
        return;
    // The time is computed from the start and not by counting ticks, so a late tick adds no error.
    // Parts of a second are cut off: 2.9 s shows as "00:02".
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(m_dependencies.clock.monotonicNow() - *m_recordingStartTime);
    Q_EMIT recordingDurationChanged(formatElapsed(elapsed));
}

void DictationController::finishStartupMetrics(bool succeeded)
{
    // The metrics are taken out as they are logged, so each attempt is logged at most once and a
    // second call only clears the intent time.
    if (auto metrics = std::exchange(m_startupMetrics, nullptr))
        m_dependencies.log(metrics->log(succeeded));
    m_recordingIntentStartedAtUptime.reset();
}

void DictationController::cancelRecordingStartup(const QString &reason)
{
    // Without a pending attempt nothing happens, which lets `cancelTranscriptionQueue` call this
    // without checking first.
    if (!m_lifecycle.pendingAttemptID)
        return;
    finishStartupMetrics(false);
    Q_EMIT microphoneAbandoned();
    // Cleared before `startup->cancel()` below, so the completion that the cancel brings about no
    // longer matches the pending attempt and does not clean up or settle a second time.
    m_lifecycle.pendingAttemptID.reset();
    m_lifecycle.stopRequestedWhileStarting = false;
    if (auto startup = std::exchange(m_captureStartup, nullptr)) {
        startup->samples().close();
        startup->cancel();
    }
    m_dependencies.capture.cancelCapture();
    m_recordingStartTime.reset();
    m_durationTimer->stop();
    emptyCaptureBuffer();
    m_recordingProcessingMode = AudioCaptureProcessingMode::standard;
    dropCaptureSetup();
    discardCaptureLiveTyping();
    m_dependencies.log(QStringLiteral("[App] Recording startup cancellation requested reason=") + reason);
}

// ---- Stop and queue -----------------------------------------------------------------------

void DictationController::stopRecording()
{
    // There is no audio to stop yet, so the wish is only noted and `handleStartFinished` acts on
    // it. The duration display rests meanwhile, while the app state stays at recording.
    if (m_lifecycle.pendingAttemptID) {
        m_lifecycle.stopRequestedWhileStarting = true;
        m_durationTimer->stop();
        m_dependencies.log(QStringLiteral("[App] Hotkey released during startup; deferring stop until capture is ready"));
        return;
    }
    if (!m_isCapturing)
        return;
    endCaptureForStop();
}

void DictationController::endCaptureForStop()
{
    // Closing the queue first makes the buffer and the peak final before they are read.
    if (m_captureStartup)
        m_captureStartup->samples().close();
    m_dependencies.capture.stopCapture();
    // Level reports reach the main thread thinned out and may still be waiting there, so the peak
    // kept by the startup is merged in before the short-take check reads it.
    if (m_captureStartup)
        m_peakAudioLevel = std::max(m_peakAudioLevel, m_captureStartup->recordedPeak());
    m_captureStartup.reset();
    m_isCapturing = false;
    enqueueCompletedCapture(makeCompletedCapture(), false);
}

// Moves the capture out of the members and leaves them ready for the next start. The sample queue
// must be closed by then, or blocks could still arrive after the samples were taken. The peak is
// copied and not reset; `startRecording` does that.
CompletedCapture DictationController::makeCompletedCapture()
{
    // With no pending or active id left, level and route reports still under way for this capture
    // are ignored.
    m_lifecycle = RecordingStartLifecycle{};
    m_durationTimer->stop();
    m_deferredStopTimer->stop();
    m_deferredStopAttemptID.reset();
    CompletedCapture capture;
    capture.processingMode = std::exchange(m_recordingProcessingMode, AudioCaptureProcessingMode::standard);
    {
        std::lock_guard lock(m_captureBuffer->lock);
        capture.samples = std::exchange(m_captureBuffer->samples, {});
    }
    m_recordingStartTime.reset();
    capture.accelerationID = std::exchange(m_captureAccelerationID, std::nullopt);
    capture.takeID = std::exchange(m_captureTakeID, std::nullopt);
    capture.modelConfiguration = std::exchange(m_captureModelConfiguration, nullptr);
    capture.liveDelivery = std::exchange(m_captureLiveDelivery, nullptr);
    capture.insertionTarget = std::exchange(m_captureTarget, nullptr);
    // From now on a failing live write is retried only for a while.
    if (capture.liveDelivery)
        capture.liveDelivery->captureFinished = true;
    // Tells the session or journal writer that no more audio comes. This also happens for takes
    // dropped afterwards; `discardCapture` then cancels what was released here.
    if ((capture.accelerationID || capture.takeID) && m_dependencies.preparation)
        m_dependencies.preparation->release(capture.accelerationID, capture.takeID);
    // Taken from the number of samples and not from the clock, so it measures the audio received:
    // half of `kSampleRate` samples give 0.5 s, however long the key was held.
    capture.duration = double(capture.samples.size()) / kSampleRate;
    capture.peakAudioLevel = m_peakAudioLevel;
    capture.textDisplayMode = m_captureTextDisplayMode;
    capture.characterByCharacterEnabled = m_captureCharacterByCharacterEnabled;
    return capture;
}

// Expects a capture from `makeCompletedCapture`, which has emptied the members, so the ids and the
// live delivery are reached through `capture` alone. The samples go when the capture object does.
void DictationController::discardCapture(const CompletedCapture &capture)
{
    if ((capture.accelerationID || capture.takeID) && m_dependencies.preparation)
        m_dependencies.preparation->cancel(capture.accelerationID, capture.takeID);
    m_dependencies.liveTyping.drop(capture.liveDelivery, capture.insertionTarget);
}

// Decides whether a take is dropped or queued. An interrupted take is decided the same way, but
// what follows on screen waits in a continuation until the interruption pause is over.
void DictationController::enqueueCompletedCapture(CompletedCapture capture, bool interrupted)
{
    QPointer<DictationController> self(this);
    // A take with no audio reports no `CaptureEnd` of its own; if it was interrupted, the user
    // still learns of the interruption.
    if (capture.samples.empty()) {
        discardCapture(capture);
        if (!interrupted) {
            settleAfterCapture(true);
        } else {
            pauseForInterruption([self] {
                if (self)
                    self->settleAfterCapture(true);
            });
            setState(AppState::idle());
        }
        return;
    }

    const float threshold = capture.processingMode == AudioCaptureProcessingMode::whisper ? kWhisperPeakThreshold
                                                                                          : kStandardPeakThreshold;
    // Both conditions must hold: a short but loud take is kept, and so is a long quiet one. A take
    // of exactly `kShortestKeptTake`, or with a peak exactly at the threshold, is kept too.
    if (capture.duration < kShortestKeptTake && capture.peakAudioLevel < threshold) {
        discardCapture(capture);
        m_dependencies.log(QStringLiteral("[App] Short recording (%1s) with no voice detected (peak: %2), skipping transcription")
                               .arg(QString::number(capture.duration, 'f', 1), shortestDecimal(capture.peakAudioLevel)));
        if (!interrupted) {
            endWithoutSpeech();
        } else {
            pauseForInterruption([self] {
                if (self)
                    self->endWithoutSpeech();
            });
            setState(AppState::idle());
        }
        return;
    }

    QueuedRecordingSession session;
    // The journal's id comes first, so the queued session and the audio journalled during the
    // capture share one id. `DictationCapturePreparation` uses the target's id for its journal
    // when there is a target, so the first two choices agree there.
    session.id = capture.takeID ? *capture.takeID
                 : capture.insertionTarget ? capture.insertionTarget->id
                                           : QUuid::createUuid();
    session.audio = std::move(capture.samples);
    session.duration = capture.duration;
    session.peakAudioLevel = capture.peakAudioLevel;
    session.releasedAtUptime = m_dependencies.capture.uptimeSeconds();
    session.numeralNormalizationMode = m_dependencies.preparation
                                           ? m_dependencies.preparation->numeralNormalizationMode()
                                           : NumeralNormalizationMode::twoPassAI;
    session.delivery = RecordingSessionDelivery::automatic;
    // Copied here because the target is moved into the session a few lines below.
    if (capture.insertionTarget)
        session.sourceContext = capture.insertionTarget->sourceContext;
    session.modelConfiguration = std::move(capture.modelConfiguration);
    session.accelerationID = capture.accelerationID;
    session.insertionTarget = std::move(capture.insertionTarget);
    session.liveDelivery = std::move(capture.liveDelivery);
    session.textDisplayMode = capture.textDisplayMode;
    session.characterByCharacterEnabled = capture.characterByCharacterEnabled;
    // Kept apart for the log line, which runs after the session has been moved into the queue.
    const QUuid sessionID = session.id;
    if (!interrupted) {
        // Queued first, because `isProcessingInFront` looks at the processing slot that the queue
        // may have given to this take.
        m_dependencies.queue.enqueue(std::move(session));
        if (isProcessingInFront())
            setState(AppState::transcribing());
        Q_EMIT captureEnded(CaptureEnd::kept);
    } else {
        // The pause begins before the take is queued. If the queue takes it at once,
        // `presentTranscribingState` finds the pause showing and does nothing, and the
        // continuation makes up for that call at the end.
        pauseForInterruption([self] {
            if (self)
                self->presentTranscribingState();
        });
        setState(AppState::transcribing());
        m_dependencies.queue.enqueue(std::move(session));
    }
    m_dependencies.log(QStringLiteral("[App] Queued recording %1, interrupted=%2 queueCount=%3")
                           .arg(sessionID.toString(QUuid::WithoutBraces),
                                interrupted ? QStringLiteral("true") : QStringLiteral("false"))
                           .arg(m_dependencies.queue.state().queueCount()));
}

void DictationController::pauseForInterruption(std::function<void()> continuation)
{
    // A pause still running is ended first and its continuation dropped, so at most one is ever
    // waiting.
    cancelCaptureInterruptionHint();
    m_isShowingCaptureInterruptionHint = true;
    Q_EMIT captureEnded(CaptureEnd::interrupted);
    m_interruptionContinuation = std::move(continuation);
    m_interruptionHintTimer->start(kInterruptionHintDuration);
}

// The continuation is dropped without being run, so the caller has to provide what comes next:
// `pauseForInterruption` stores a new one and `cancelTranscriptionQueue` sets the idle state
// itself.
void DictationController::cancelCaptureInterruptionHint()
{
    m_interruptionHintTimer->stop();
    m_interruptionContinuation = nullptr;
    m_isShowingCaptureInterruptionHint = false;
}

void DictationController::endWithoutSpeech()
{
    // A new dictation may have begun during the pause.
    if (isCaptureInProgress())
        return;
    Q_EMIT captureEnded(CaptureEnd::droppedShort);
    // False because `droppedShort` has already told the user how the take ended;
    // `captureLeftNothing` is for captures that end without such a report.
    settleAfterCapture(false);
}

void DictationController::dropCaptureSetup()
{
    // The ids are taken out before the cancel, so a second call cancels nothing.
    // `cancelTranscriptionQueue` relies on this during a start, as both of its cleanup steps come
    // through here.
    const std::optional<QUuid> session = std::exchange(m_captureAccelerationID, std::nullopt);
    const std::optional<QUuid> take = std::exchange(m_captureTakeID, std::nullopt);
    if ((session || take) && m_dependencies.preparation)
        m_dependencies.preparation->cancel(session, take);
    m_captureModelConfiguration.reset();
}

void DictationController::emptyCaptureBuffer()
{
    // The consumer appends under the same lock on the audio thread.
    std::lock_guard lock(m_captureBuffer->lock);
    m_captureBuffer->samples.clear();
}

// Throws a capture away without building a `CompletedCapture`, so its audio never reaches the
// queue. The live typing is left alone: both callers drop it themselves, and they also set the
// next state.
void DictationController::tearDownCapture()
{
    Q_EMIT microphoneAbandoned();
    if (auto startup = std::exchange(m_captureStartup, nullptr))
        startup->samples().close();
    // The source is cancelled only for an active capture; a pending start is ended by
    // `cancelRecordingStartup`, which the callers deal with first.
    if (m_isCapturing)
        m_dependencies.capture.cancelCapture();
    m_isCapturing = false;
    dropCaptureSetup();
    m_recordingProcessingMode = AudioCaptureProcessingMode::standard;
    m_lifecycle = RecordingStartLifecycle{};
    m_durationTimer->stop();
    m_deferredStopTimer->stop();
    m_deferredStopAttemptID.reset();
    m_recordingStartTime.reset();
    emptyCaptureBuffer();
}


// ---- After the capture --------------------------------------------------------------------

void DictationController::settleAfterCapture(bool leftNothing)
{
    Q_EMIT captureActivityChanged();
    // A recording begun in the meantime keeps the front, whatever became of the earlier capture.
    if (isCaptureInProgress()) {
        setState(AppState::recording());
        return;
    }
    const RecordingQueueState &queue = m_dependencies.queue.state();
    // Only a reserved or active slot counts as processing; sessions that merely wait in the queue
    // do not keep the state from going idle here.
    if (!queue.hasReservedProcessingSlot && !queue.activeProcessingSessionID) {
        // Reported only when no processing takes over the display, since otherwise the
        // transcribing state follows.
        if (leftNothing) {
            Q_EMIT captureLeftNothing();
            discardCaptureLiveTyping();
        }
        setState(AppState::idle());
        Q_EMIT textResultsMayBePresented();
        return;
    }
    presentTranscribingState();
}

bool DictationController::isProcessingInFront() const
{
    // A running capture and the interruption pause both come before processing, so a take being
    // worked on stays in the background until they are over.
    if (isCaptureInProgress() || m_isShowingCaptureInterruptionHint)
        return false;
    const RecordingQueueState &queue = m_dependencies.queue.state();
    return queue.hasReservedProcessingSlot || queue.activeProcessingSessionID;
}

// Called when the queue takes a session, when an interruption pause ends and after a capture. A
// call that comes too early does nothing, and a later one of these brings the state forward.
void DictationController::presentTranscribingState()
{
    if (!isProcessingInFront())
        return;
    setState(AppState::transcribing());
    Q_EMIT processingCameToFront();
}

void DictationController::settleAfterQueue()
{
    if (isCaptureInProgress() || m_dependencies.results.replyAssistantOwnsTarget)
        return;
    // A result on show is left in place when the queue runs dry; the listeners are told in either
    // case that further results may be presented.
    if (state().kind != AppState::Kind::showingResult)
        setState(AppState::idle());
    Q_EMIT textResultsMayBePresented();
}

void DictationController::retryQueuedRecording(const QueuedRecordingSession &session)
{
    // The capture is checked first, so `retry` is not even tried during a recording and the queue
    // stays untouched. A refusal by the queue itself ends the same way, with a log line only.
    if (isCaptureInProgress() || !m_dependencies.queue.retry(session)) {
        m_dependencies.log(QStringLiteral("[App] Capsule retry ignored because recording queue is busy"));
        return;
    }
    setState(AppState::transcribing());
    m_dependencies.log(QStringLiteral("[App] Retrying queued recording ") + session.id.toString(QUuid::WithoutBraces));
}

void DictationController::cancelForComboKey()
{
    // A start still pending has its own way out, because its startup must be cancelled too.
    // `cancelRecordingStartup` picks no state, hence the settling right after it.
    if (m_lifecycle.pendingAttemptID) {
        cancelRecordingStartup(QStringLiteral("combo_key_during_startup"));
        settleAfterCapture(true);
        return;
    }
    if (state().kind != AppState::Kind::recording)
        return;
    tearDownCapture();
    // The live typing must be dropped here, as `tearDownCapture` leaves it; the state is settled
    // last, when nothing of the capture remains.
    discardCaptureLiveTyping();
    settleAfterCapture(true);
    m_dependencies.log(QStringLiteral("[App] Recording cancelled due to combo key usage"));
}

void DictationController::cancelTranscriptionQueue()
{
    m_dependencies.log(QStringLiteral("[App] User cancelled transcription queue"));
    // First, so that the continuation of a running pause cannot fire later and bring back a state
    // for work that has been cancelled. The pending start and the active capture follow, then the
    // queue.
    cancelCaptureInterruptionHint();
    cancelRecordingStartup(QStringLiteral("queue_cancelled"));
    tearDownCapture();
    // The presenter puts the capsule and the result panel away and ends a reply presentation: a
    // reply left holding the target would keep every later dictation waiting in the queue.
    m_dependencies.queue.cancelAll();
    discardCaptureLiveTyping();
    // Set directly and not through `settleAfterCapture`: capture, pause and queue have all been
    // cancelled above, so there is nothing left to choose between.
    setState(AppState::idle());
    Q_EMIT textResultsMayBePresented();
}

void DictationController::presentNextTextResult()
{
    Q_EMIT textResultsMayBePresented();
}

void DictationController::presentHistoryRecording(const Recording &recording)
{
    Q_EMIT historyRecordingPresented(recording);
}

void DictationController::resumeAfterPresentation()
{
    // Idle comes before the queue is woken. A take started by `runIfWaiting` can then bring the
    // transcribing state through `sessionTaken`, which setting idle afterwards would overwrite.
    setState(AppState::idle());
    if (!m_dependencies.queue.state().pendingSessions.empty())
        m_dependencies.queue.runIfWaiting();
    else
        Q_EMIT textResultsMayBePresented();
}

void DictationController::settleOnWaitingResults()
{
    setState(AppState::idle());
}

void DictationController::showTextResult(const QString &text)
{
    // While this state stands, `settleAfterQueue` does not replace it with idle.
    setState(AppState::showingResult(text));
}

void DictationController::settleAfterTextResults()
{
    const RecordingQueueState &queue = m_dependencies.queue.state();
    // With a capture running or takes left in the queue the state belongs to them and is not
    // touched.
    if (!isCaptureInProgress() && queue.isIdle())
        setState(AppState::idle());
}

void DictationController::discardCaptureLiveTyping()
{
    // Both members are emptied as they are handed over, so calling this again, or after
    // `makeCompletedCapture` has taken them, passes two null pointers and cannot touch the live
    // typing of a take already queued.
    m_dependencies.liveTyping.drop(std::exchange(m_captureLiveDelivery, nullptr),
                                   std::exchange(m_captureTarget, nullptr));
}

} // namespace talvenor
