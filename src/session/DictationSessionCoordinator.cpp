/*
 * Runs a dictation from the start request to its presented result, on the main thread except for
 * the level and sample callbacks, which the audio side calls. A start creates an attempt that is
 * pending until the first audio arrives and active until the stop; the stop gathers the samples
 * and decisions into a capture, which is dropped or queued as a session. A single queue loop hands
 * one session at a time to the processor and turns the run's signals into capsule, state and
 * result changes. Attempt, session and queue task ids guard these paths: a late callback whose id
 * no longer matches changes nothing. Recording and processing may overlap, and the capsule then
 * belongs to the recording.
 */
#include "session/DictationSessionCoordinator.h"

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecordingStartupError.h"
#include "audio/AudioRecordingStartupMetrics.h"
#include "core/MainThreadQueue.h"
#include "insertion/TextInsertionTarget.h"
#include "insertion/TextInserter.h"
#include "session/DictationRun.h"
#include "session/DictationSettings.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/LiveTyping.h"
#include "session/QueuedSessionProcessor.h"
#include "session/RecordingCapsule.h"
#include "session/RecordingCaptureSource.h"
#include "session/RecordingStartupLatencySample.h"
#include "session/RecoveryPreviewPanel.h"
#include "session/WaitMessageRotation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace talvenor {

namespace {

// Shown as it stands, while the three keys below are looked up through localized() first.
const QString kQueueFullHint = QStringLiteral("前序输入较多，请稍候");
const QString kNoValidSpeechKey = QStringLiteral("error.no_valid_speech");
const QString kMicrophoneDisconnectedKey = QStringLiteral("recording.microphone_disconnected");
const QString kMicrophoneUnavailableKey = QStringLiteral("error.microphone_unavailable");

// The shortest decimal form that reads back as the same float.
QString shortestDecimal(float value)
{
    // Room for the longest shortest form of a float, such as -1.1754944e-38. to_chars writes no
    // terminating zero, so the length comes from the returned pointer. Going through a double
    // instead would print 0.1f as 0.10000000149.
    char text[32];
    const auto result = std::to_chars(std::begin(text), std::end(text), value);
    return QString::fromLatin1(text, int(result.ptr - text));
}

// The error must not be null, since rethrow_exception requires a real exception; the caller here
// has already handled the null case as a successful start. Anything not derived from
// std::exception becomes "unknown error".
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

// Names the kind for the log; whatever is not a route change counts as a processing failure.
QString invalidationKindName(AudioCaptureInvalidationKind kind)
{
    return kind == AudioCaptureInvalidationKind::routeChanged ? QStringLiteral("routeChanged")
                                                              : QStringLiteral("processingFailure");
}

// Rethrowing is the way to ask an exception_ptr for its type. As in describe, the error must not
// be null.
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

// The timers and the write-back are wired here once and live as long as the coordinator. Their
// handlers check the state they were armed for, because a timeout may come after that state has
// ended.
DictationSessionCoordinator::DictationSessionCoordinator(Dependencies dependencies, QObject *parent)
    : RecordingSessionCoordinator(parent)
    , m_dependencies(std::move(dependencies))
    , m_liveTyping(new LiveTyping({m_dependencies.clock, m_dependencies.liveInserter, m_dependencies.recoveryPreview,
                                   [this](const LiveTranscriptionDeliveryState &state) {
                                       return mayShowRecoveryPreview(state);
                                   }},
                                  this))
    , m_durationTimer(m_dependencies.clock.createTimer(this))
    , m_deferredStopTimer(m_dependencies.clock.createTimer(this))
    , m_interruptionHintTimer(m_dependencies.clock.createTimer(this))
    , m_waitRotationTimer(m_dependencies.clock.createTimer(this))
{
    connect(m_waitRotationTimer.get(), &ClockTimer::timedOut, this, [this] {
        // A timer left over from an ended session does nothing.
        const QUuid sessionID = m_waitRotationSessionID;
        if (!m_activeProcessingSession || m_activeProcessingSession->id != sessionID)
            return;
        // Each timeout shows the message due now and then works out the delay to the next change
        // afresh, so a late timeout does not push the later ones back.
        refreshWaitMessage();
        scheduleWaitRotation(sessionID);
    });
    connect(m_durationTimer.get(), &ClockTimer::timedOut, this, &DictationSessionCoordinator::tickDuration);
    connect(m_deferredStopTimer.get(), &ClockTimer::timedOut, this, [this] {
        // Only the attempt that asked for the stop is stopped.
        if (m_deferredStopAttemptID && m_lifecycle.activeAttemptID == m_deferredStopAttemptID)
            stopRecording();
        m_deferredStopAttemptID.reset();
    });
    connect(m_interruptionHintTimer.get(), &ClockTimer::timedOut, this, [this] {
        // The flag falls before the continuation runs, because presentTranscribingState and
        // presentNextTextResult return early while it is set. The continuation is taken out of the
        // member first, so it may itself show a new hint and store another one.
        m_isShowingCaptureInterruptionHint = false;
        auto continuation = std::exchange(m_interruptionContinuation, nullptr);
        if (continuation)
            continuation();
        // The runner waited for the hint; it takes its session now.
        if (std::exchange(m_queueWaitsForHint, false) && m_queueTaskID)
            scheduleQueueStep(*m_queueTaskID);
    });
    // Without a result panel there is no write-back, and the apply, copy and finish methods below
    // then do nothing.
    if (m_dependencies.resultPanel) {
        QPointer<DictationSessionCoordinator> self(this);
        m_writeBack = std::make_unique<TextResultWriteBack>(
            *m_dependencies.resultPanel,
            TextResultWriteBack::Coordinator{m_results, m_dependencies.capsule, m_dependencies.localized, [self] {
                                                 if (self)
                                                     self->resumeAfterPresentation();
                                             }});
    }
}

// Ends whatever is still under way in the order start, capture, processing, waiting segmentation.
// Callbacks that arrive afterwards find their QPointer empty.
DictationSessionCoordinator::~DictationSessionCoordinator()
{
    if (m_captureStartup)
        m_captureStartup->cancel();
    if (isCaptureInProgress())
        m_dependencies.capture.cancelCapture();
    if (m_activeProcessingSession)
        m_dependencies.processor.cancel();
    cancelPendingSegmentation();
}

QString DictationSessionCoordinator::formatElapsed(std::chrono::seconds elapsed)
{
    // Negative times count as zero. Minutes are not folded into hours: 75 seconds give 01:15 and
    // 3725 seconds give 62:05.
    const auto total = std::max<qint64>(elapsed.count(), 0);
    return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
}

// ---- Start --------------------------------------------------------------------------------

void DictationSessionCoordinator::startRecording()
{
    // Read before the permission check, so the startup latencies measured against it include the
    // time that check takes.
    const double intent = m_dependencies.capture.uptimeSeconds();
    if (!m_dependencies.refreshRequiredPermissions()) {
        Q_EMIT permissionSettingsRequested();
        return;
    }
    // A second start during a capture is ignored, and so is one while a result is being written
    // back.
    if (isCaptureInProgress() || m_results.isApplying)
        return;
    // The limit itself is still allowed; one more capture ahead than that brings the hint, and no
    // attempt is created.
    if (m_queue.capturesAhead() > kMaximumCapturesAhead) {
        m_dependencies.capsule.showHint(kQueueFullHint, kHintSeconds, false);
        return;
    }

    m_recordingIntentStartedAtUptime = intent;
    // Level reports, invalidations and the start's completion carry this id and compare it with
    // the lifecycle before they touch anything. That keeps a replaced attempt from changing its
    // successor.
    const QUuid attemptID = QUuid::createUuid();
    m_lifecycle = RecordingStartLifecycle{attemptID, std::nullopt, false};
    const bool whisper = m_dependencies.isWhisperModeEnabled();
    m_recordingProcessingMode = whisper ? AudioCaptureProcessingMode::whisper : AudioCaptureProcessingMode::standard;

    auto startup = std::make_shared<AudioCaptureStartup>();
    m_captureStartup = startup;
    m_startupMetrics = std::make_shared<AudioRecordingStartupMetrics>(intent, QStringLiteral("recording"));
    // Must start from zero: a peak left by a louder earlier take would carry a short silent one
    // past the voice threshold in enqueueCompletedCapture.
    m_peakAudioLevel = 0;
    m_levelGate = WaveformLevelGate{};
    // A buffer per attempt: a late block of an older capture can never reach this one.
    m_captureBuffer = std::make_shared<CaptureBuffer>();

    QPointer<DictationSessionCoordinator> self(this);
    // Audio thread: the startup keeps every finite level as the peak; the main thread gets a
    // report carrying the attempt, so a report of a replaced attempt changes nothing.
    auto onLevel = [self, startup, attemptID](float level) {
        if (std::isfinite(level))
            startup->raiseRecordedPeak(level);
        MainThreadQueue::shared().post([self, attemptID, level] {
            if (self)
                self->handleAudioLevel(attemptID, level);
        });
    };
    // Unlike the level report this is not posted to the main thread, so it has to be called there:
    // the handler changes coordinator state without a lock.
    auto onInvalidated = [self, attemptID](const AudioCaptureInvalidation &invalidation) {
        if (self)
            self->handleCaptureInvalidated(attemptID, invalidation);
    };
    // Capture is requested before the target and the setup below are known. The whisper choice is
    // therefore already fixed, while the blocks that arrive meanwhile are held by the startup
    // until setConsumer.
    m_dependencies.capture.startCapture(whisper, startup, m_startupMetrics, std::move(onLevel), std::move(onInvalidated));

    stopOlderLiveTyping();
    // Needed before prepare, which receives the target, and read before the panel is dismissed and
    // the recording capsule appears.
    m_captureTarget = m_dependencies.captureTarget();
    m_liveTyping->closeRecoveryPreview();
    if (m_results.active) {
        // The panel gives way to the new recording; its result waits for the user to reopen it.
        m_dependencies.dismissResultPanel();
    }

    // Cleared before prepare runs, so that mayShowRecoveryPreview cannot take an earlier delivery
    // for the one of this capture.
    m_captureLiveDelivery.reset();
    RecordingCaptureSetup setup;
    if (m_dependencies.preparation)
        setup = m_dependencies.preparation->prepare(*m_liveTyping, m_captureTarget);
    m_captureTextDisplayMode = setup.textDisplayMode;
    m_captureCharacterByCharacterEnabled = setup.characterByCharacterEnabled;
    m_captureModelConfiguration = std::move(setup.modelConfiguration);
    m_captureAccelerationID = setup.accelerationID;
    m_captureLiveDelivery = std::move(setup.liveDelivery);

    // Blocks captured since the microphone started wait in the queue and arrive now, in order.
    // The segmentation gets each block under the buffer's lock, so it sees the buffer's order.
    startup->samples().setConsumer(
        [buffer = m_captureBuffer, segment = std::move(setup.appendSamples)](const std::vector<float> &block) {
            // makeCompletedCapture and emptyCaptureBuffer take the same lock on the main thread.
            // The segmentation callback runs while it is held and must not ask for it again, since
            // std::mutex is not recursive.
            std::lock_guard lock(buffer->lock);
            buffer->samples.insert(buffer->samples.end(), block.begin(), block.end());
            if (segment)
                segment(block);
        });

    // The recording capsule replaces a transcribing one. Forgetting the shown session makes
    // presentTranscribingState bring its capsule back once the recording is over.
    m_visibleTranscribingSessionID.reset();
    // The displayed time runs from here, before the first audio has arrived, and activation does
    // not restart it. The duration stored with the take is computed from its samples instead and
    // can be shorter.
    m_recordingStartTime = m_dependencies.clock.monotonicNow();
    m_dependencies.capsule.showRecording(whisper);
    setState(AppState::recording());
    startDurationTimer();
    updateQueueBadge();

    const double now = m_dependencies.capture.uptimeSeconds();
    m_startupUIFeedbackLatency = now - intent;
    m_startupMetrics->setPreparation(now - intent);
    m_dependencies.log(RecordingStartupLatencySample::uiFeedbackLine(m_startupUIFeedbackLatency, m_queue.queueCount()));

    // Held weakly: the startup keeps this completion, and must not keep itself.
    startup->whenStarted(this, [this, attemptID, weakStartup = std::weak_ptr(startup)](std::exception_ptr error) {
        // If the startup is already gone there is nothing to activate, and an attempt still
        // pending is cancelled so that it does not block later starts.
        if (auto started = weakStartup.lock())
            handleStartFinished(attemptID, started, error);
        else if (m_lifecycle.pendingAttemptID == attemptID)
            cancelRecordingStartup(QStringLiteral("startup_released"));
    });
}

// Ends the pending phase in one of three ways: the first buffer activates the attempt, a
// cancellation cleans up quietly, and any other error also shows a hint. In each case an attempt
// that is no longer pending leaves the coordinator's state alone.
void DictationSessionCoordinator::handleStartFinished(const QUuid &attemptID,
                                                      const std::shared_ptr<AudioCaptureStartup> &startup,
                                                      std::exception_ptr error)
{
    if (!error) {
        if (!m_lifecycle.activatePendingAttempt(attemptID)) {
            startup->cancel(); // replaced before its first buffer
            return;
        }
        // From here on stopRecording ends the capture at once; before this it could only note the
        // request.
        m_isCapturing = true;
        m_dependencies.capsule.showRecording(m_recordingProcessingMode == AudioCaptureProcessingMode::whisper);
        setState(AppState::recording());
        updateQueueBadge();
        m_dependencies.log(QStringLiteral("[App] Recording started after first audio buffer"));
        finishStartupMetrics(true);
        // The user asked to stop before any audio came. Stopping at this very moment would leave a
        // take of hardly more than its first buffer, so the stop follows after a short delay, and
        // the timer checks that the same attempt is still active.
        if (std::exchange(m_lifecycle.stopRequestedWhileStarting, false)) {
            m_deferredStopAttemptID = attemptID;
            m_deferredStopTimer->start(kDeferredStopDelay);
        }
        return;
    }

    // When cancelRecordingStartup caused this, it has already cleared the pending id and cleaned
    // up, so the completion returns here without a second round.
    if (startup->isCancelled() || isCancellation(error)) {
        if (m_lifecycle.pendingAttemptID != attemptID)
            return;
        // Comes before settleAfterCapture, which would otherwise still see a capture in progress
        // and put the state back to recording.
        resetStart();
        m_dependencies.log(QStringLiteral("[App] Recording startup cancelled"));
        finishStartupMetrics(false);
        settleAfterCapture(false);
        return;
    }

    // Closed even for a replaced attempt, so the failed startup passes on no further blocks.
    startup->samples().close();
    if (m_lifecycle.pendingAttemptID != attemptID)
        return;
    resetStart();
    m_dependencies.log(QStringLiteral("[App] Recording failed: ") + describe(error));
    finishStartupMetrics(false);
    // The failure may come from a missing microphone permission, so the grant is read again and
    // the settings are requested in addition to the hint.
    if (!m_dependencies.refreshMicrophoneGranted())
        Q_EMIT permissionSettingsRequested();
    m_dependencies.capsule.showHint(m_dependencies.localized(kMicrophoneUnavailableKey), kHintSeconds, false);
    // With an idle queue the state is set directly, because settleAfterCapture(false) would hide
    // the capsule and with it the hint just shown.
    if (m_queue.isIdle())
        setState(AppState::idle());
    else
        settleAfterCapture(false);
}

// True for the attempt being started and for the one being recorded. After a stop or cancel both
// ids are empty, and an empty optional equals no id.
bool DictationSessionCoordinator::isCurrentAttempt(const QUuid &attemptID) const
{
    return m_lifecycle.pendingAttemptID == attemptID || m_lifecycle.activeAttemptID == attemptID;
}

void DictationSessionCoordinator::handleAudioLevel(const QUuid &attemptID, float level)
{
    if (!isCurrentAttempt(attemptID))
        return;
    // An infinite level would lift the peak over every threshold for the rest of the take, so only
    // finite levels count.
    if (std::isfinite(level))
        m_peakAudioLevel = std::max(m_peakAudioLevel, level);
    // The gate thins out what the capsule draws; the peak above has already taken this level
    // whether or not it is published.
    if (m_levelGate.shouldPublish(m_dependencies.clock.monotonicNow()))
        m_dependencies.capsule.setWaveformLevel(level);
}

// Reacts to a capture that broke off by itself, depending on how far the attempt had come: a
// pending start is cancelled, a running take is either queued or dropped according to the kind,
// and a finished or replaced attempt is left alone.
void DictationSessionCoordinator::handleCaptureInvalidated(const QUuid &attemptID,
                                                           const AudioCaptureInvalidation &invalidation)
{
    if (m_lifecycle.pendingAttemptID == attemptID) {
        // The microphone never delivered: the start ends on its cancellation path.
        if (m_captureStartup)
            m_captureStartup->cancel();
        return;
    }
    if (m_lifecycle.activeAttemptID != attemptID || !m_isCapturing)
        return;
    if (m_captureStartup) {
        // Level reports still waiting for the main thread will be ignored once the attempt is
        // over, so the peak that the audio thread recorded directly is merged in now.
        m_peakAudioLevel = std::max(m_peakAudioLevel, m_captureStartup->recordedPeak());
        m_captureStartup->samples().close();
    }
    m_dependencies.capture.cancelCapture();
    m_captureStartup.reset();
    m_isCapturing = false;
    m_dependencies.log(QStringLiteral("[App] Recording capture invalidated kind=%1 error=%2")
                           .arg(invalidationKindName(invalidation.kind),
                                describeCaptureError(invalidation.error)));
    if (invalidation.kind == AudioCaptureInvalidationKind::routeChanged) {
        // The microphone moved mid-take: what was recorded is processed like a normal take.
        enqueueCompletedCapture(makeCompletedCapture(), true);
        updateQueueBadge();
        return;
    }
    // The audio path failed: what it delivered cannot be trusted, so the take is dropped.
    discardCapture(makeCompletedCapture());
    m_dependencies.capsule.showHint(m_dependencies.localized(kMicrophoneUnavailableKey), kHintSeconds, false);
    updateQueueBadge();
    setState(AppState::idle());
}

// Called when a new recording begins, so that the sessions before it no longer type live while the
// user dictates the next text. They stay queued and are still processed; those without live typing
// have no delivery to stop.
void DictationSessionCoordinator::stopOlderLiveTyping()
{
    for (const QueuedRecordingSession &session : m_queue.pendingSessions) {
        if (session.liveDelivery)
            session.liveDelivery->stopAndBlock();
    }
    if (m_activeProcessingSession && m_activeProcessingSession->liveDelivery)
        m_activeProcessingSession->liveDelivery->stopAndBlock();
}

// Cleans up a start that ended by its own completion, cancelled or failed. It neither cancels the
// startup again nor ends the metrics; cancelRecordingStartup is the counterpart for a start that
// is abandoned from outside.
void DictationSessionCoordinator::resetStart()
{
    m_lifecycle.pendingAttemptID.reset();
    m_lifecycle.stopRequestedWhileStarting = false;
    // Closed first: no block reaches the segmentation once it is cancelled.
    if (auto startup = std::exchange(m_captureStartup, nullptr))
        startup->samples().close();
    m_dependencies.capture.cancelCapture();
    m_recordingStartTime.reset();
    m_durationTimer->stop();
    m_recordingProcessingMode = AudioCaptureProcessingMode::standard;
    // The blocks received before the failure are thrown away, so nothing of this attempt can be
    // queued.
    emptyCaptureBuffer();
    dropCaptureSetup();
    discardCaptureLiveTyping();
}

void DictationSessionCoordinator::startDurationTimer()
{
    // Keeps a start time that is already set, so the count does not jump back.
    if (!m_recordingStartTime)
        m_recordingStartTime = m_dependencies.clock.monotonicNow();
    m_durationTimer->start(std::chrono::seconds(1), ClockTimer::Mode::Repeating);
}

void DictationSessionCoordinator::tickDuration()
{
    if (!m_recordingStartTime)
        return;
    // Computed from the start time instead of by counting ticks, so late timeouts add no drift.
    // The cast cuts off fractions: 61.9 seconds are shown as 01:01.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(m_dependencies.clock.monotonicNow() - *m_recordingStartTime);
    Q_EMIT recordingDurationChanged(formatElapsed(elapsed));
}

void DictationSessionCoordinator::finishStartupMetrics(bool succeeded)
{
    // Taking the metrics out means that an attempt is logged once, however many of its end paths
    // come through here.
    if (auto metrics = std::exchange(m_startupMetrics, nullptr))
        m_dependencies.log(metrics->log(succeeded));
    m_recordingIntentStartedAtUptime.reset();
}

// Abandons a start that is still pending and does nothing otherwise, so cancelTranscriptionQueue
// can call it without asking first. It changes neither the app state nor the capsule; the combo
// key and queue cancellations do that after it.
void DictationSessionCoordinator::cancelRecordingStartup(const QString &reason)
{
    if (!m_lifecycle.pendingAttemptID)
        return;
    finishStartupMetrics(false);
    // Cleared before the startup is cancelled: its completion then finds a foreign attempt and
    // returns instead of cleaning up and settling again.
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

void DictationSessionCoordinator::stopRecording()
{
    // Before the first audio there is no take to end, so the request is only noted.
    // handleStartFinished picks it up when the attempt becomes active, and a failed or cancelled
    // start clears it.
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

void DictationSessionCoordinator::endCaptureForStop()
{
    // Closing the queue first makes the buffer and the peak final before they are read.
    if (m_captureStartup)
        m_captureStartup->samples().close();
    // Comes after the sample queue is closed and before the peak is read, so the take that is
    // packed below no longer grows.
    m_dependencies.capture.stopCapture();
    if (m_captureStartup)
        m_peakAudioLevel = std::max(m_peakAudioLevel, m_captureStartup->recordedPeak());
    m_captureStartup.reset();
    // Must be false before the capture is queued, because settling and presenting the transcribing
    // state both return to or stay with the recording while one is in progress.
    m_isCapturing = false;
    enqueueCompletedCapture(makeCompletedCapture(), false);
}

// Moves what belongs to the finished attempt out of the members and ends its lifecycle, which
// leaves the coordinator ready for another start. Kept and dropped takes both come through here.
// The caller must have closed the sample queue and merged the startup's peak beforehand.
CompletedCapture DictationSessionCoordinator::makeCompletedCapture()
{
    m_lifecycle = RecordingStartLifecycle{};
    m_durationTimer->stop();
    m_deferredStopTimer->stop();
    m_deferredStopAttemptID.reset();
    CompletedCapture capture;
    capture.processingMode = std::exchange(m_recordingProcessingMode, AudioCaptureProcessingMode::standard);
    {
        // The consumer appends from the audio thread, so even this last take of the samples needs
        // the lock.
        std::lock_guard lock(m_captureBuffer->lock);
        capture.samples = std::exchange(m_captureBuffer->samples, {});
    }
    m_recordingStartTime.reset();
    capture.accelerationID = std::exchange(m_captureAccelerationID, std::nullopt);
    capture.modelConfiguration = std::exchange(m_captureModelConfiguration, nullptr);
    capture.liveDelivery = std::exchange(m_captureLiveDelivery, nullptr);
    capture.insertionTarget = std::exchange(m_captureTarget, nullptr);
    // From now on a failing live write is retried only for a while.
    if (capture.liveDelivery)
        capture.liveDelivery->captureFinished = true;
    // Released, not cancelled: the id travels on with the session for the processing to use. If
    // the take turns out to be unusable, discardCapture cancels it afterwards.
    if (capture.accelerationID && m_dependencies.preparation)
        m_dependencies.preparation->release(*capture.accelerationID);
    // Derived from the samples, not the clock: at 16 kHz, 24000 samples make 1.5 seconds. The cast
    // keeps the division from dropping the fraction.
    capture.duration = double(capture.samples.size()) / kSampleRate;
    capture.peakAudioLevel = m_peakAudioLevel;
    capture.textDisplayMode = m_captureTextDisplayMode;
    capture.characterByCharacterEnabled = m_captureCharacterByCharacterEnabled;
    return capture;
}

// Lets go of what a rejected take still holds: its segmentation session, its live delivery and its
// target. The samples go with the capture itself.
void DictationSessionCoordinator::discardCapture(const CompletedCapture &capture)
{
    if (capture.accelerationID && m_dependencies.preparation)
        m_dependencies.preparation->cancel(*capture.accelerationID);
    m_liveTyping->drop(capture.liveDelivery, capture.insertionTarget);
}

// Decides what becomes of a finished take: no samples ends quietly, a short take without voice
// gives a hint, anything else is queued. When the capture was interrupted, the disconnection hint
// comes first and the usual follow-up waits in its continuation.
void DictationSessionCoordinator::enqueueCompletedCapture(CompletedCapture capture, bool interrupted)
{
    QPointer<DictationSessionCoordinator> self(this);
    if (capture.samples.empty()) {
        discardCapture(capture);
        if (!interrupted) {
            settleAfterCapture(false);
        } else {
            showCaptureInterruptionHint([self] {
                if (self)
                    self->settleAfterCapture(false);
            });
            setState(AppState::idle());
        }
        return;
    }

    const float threshold = capture.processingMode == AudioCaptureProcessingMode::whisper ? kWhisperPeakThreshold
                                                                                          : kStandardPeakThreshold;
    // Both conditions must hold. A long quiet take is kept, and so is a short one whose peak
    // reaches the threshold; whispered takes are measured against a threshold of their own.
    if (capture.duration < kShortestKeptTake && capture.peakAudioLevel < threshold) {
        discardCapture(capture);
        m_dependencies.log(QStringLiteral("[App] Short recording (%1s) with no voice detected (peak: %2), skipping transcription")
                               .arg(QString::number(capture.duration, 'f', 1), shortestDecimal(capture.peakAudioLevel)));
        if (!interrupted) {
            showNoValidSpeechHint();
        } else {
            showCaptureInterruptionHint([self] {
                if (self)
                    self->showNoValidSpeechHint();
            });
            setState(AppState::idle());
        }
        return;
    }

    QueuedRecordingSession session;
    // The target's id is used where there is one, so the session and its target can be matched;
    // otherwise a new id is made.
    session.id = capture.insertionTarget ? capture.insertionTarget->id : QUuid::createUuid();
    session.samples = std::move(capture.samples);
    session.duration = capture.duration;
    session.peakAudioLevel = capture.peakAudioLevel;
    // The waiting messages count from this moment, so time spent in the queue behind other
    // sessions is part of the wait.
    session.releasedAtUptime = m_dependencies.capture.uptimeSeconds();
    // Read now, when the take is queued, while the model configuration and display mode were fixed
    // at the start of the capture.
    session.numeralNormalizationMode = m_dependencies.preparation
                                           ? m_dependencies.preparation->numeralNormalizationMode()
                                           : NumeralNormalizationMode::twoPassAI;
    session.delivery = RecordingSessionDelivery::automatic;
    // Has to be copied before the target is moved into the session below.
    if (capture.insertionTarget)
        session.sourceContext = capture.insertionTarget->sourceContext;
    session.modelConfiguration = std::move(capture.modelConfiguration);
    session.accelerationID = capture.accelerationID;
    session.insertionTarget = std::move(capture.insertionTarget);
    session.liveDelivery = std::move(capture.liveDelivery);
    session.textDisplayMode = capture.textDisplayMode;
    session.characterByCharacterEnabled = capture.characterByCharacterEnabled;
    const QUuid sessionID = session.id;
    m_queue.pendingSessions.push_back(std::move(session));

    if (!interrupted) {
        // Runs first because it reserves the processing slot; without that or an active session
        // presentTranscribingState returns at once.
        runRecordingQueue();
        updateQueueBadge();
        presentTranscribingState();
    } else {
        // The hint is raised before the queue runs, so the first queue step sees it and waits. The
        // state is set directly below, because presentTranscribingState does nothing while the
        // hint is up.
        showCaptureInterruptionHint([self] {
            if (self)
                self->presentTranscribingState();
        });
        setState(AppState::transcribing());
        runRecordingQueue();
        updateQueueBadge();
    }
    m_dependencies.log(QStringLiteral("[App] Queued recording %1, interrupted=%2 queueCount=%3")
                           .arg(sessionID.toString(QUuid::WithoutBraces),
                                interrupted ? QStringLiteral("true") : QStringLiteral("false"))
                           .arg(m_queue.queueCount()));
}

void DictationSessionCoordinator::showCaptureInterruptionHint(std::function<void()> continuation)
{
    // A newer hint replaces an older one, whose continuation is dropped without being called.
    cancelCaptureInterruptionHint();
    m_isShowingCaptureInterruptionHint = true;
    m_dependencies.capsule.showHint(m_dependencies.localized(kMicrophoneDisconnectedKey),
                                    std::chrono::duration<double>(kInterruptionHintDuration).count(), true);
    m_interruptionContinuation = std::move(continuation);
    m_interruptionHintTimer->start(kInterruptionHintDuration);
}

// Does not touch m_queueWaitsForHint: a queue step already waiting goes on after the hint that
// replaces this one. cancelTranscriptionQueue clears that flag itself.
void DictationSessionCoordinator::cancelCaptureInterruptionHint()
{
    m_interruptionHintTimer->stop();
    m_interruptionContinuation = nullptr;
    m_isShowingCaptureInterruptionHint = false;
}

void DictationSessionCoordinator::showNoValidSpeechHint()
{
    // A new dictation may have begun during the disconnection hint.
    if (isCaptureInProgress())
        return;
    m_dependencies.capsule.showHint(m_dependencies.localized(kNoValidSpeechKey), kHintSeconds, false);
    // Keeps the overlay, since hiding the capsule here would take away the hint that was just
    // shown.
    settleAfterCapture(true);
}

// Taking the id out makes sure a segmentation session is cancelled once. Callers close the sample
// queue first, so no block follows the cancel. The live delivery and the target are not part of
// this; discardCaptureLiveTyping handles them.
void DictationSessionCoordinator::dropCaptureSetup()
{
    if (auto id = std::exchange(m_captureAccelerationID, std::nullopt); id && m_dependencies.preparation)
        m_dependencies.preparation->cancel(*id);
    m_captureModelConfiguration.reset();
}

// Covers the waiting sessions only and leaves them in the queue; the active one is stopped through
// the processor.
void DictationSessionCoordinator::cancelPendingSegmentation()
{
    if (!m_dependencies.preparation)
        return;
    for (const QueuedRecordingSession &session : m_queue.pendingSessions) {
        if (session.accelerationID)
            m_dependencies.preparation->cancel(*session.accelerationID);
    }
}

void DictationSessionCoordinator::emptyCaptureBuffer()
{
    // The buffer must exist even when nothing has been recorded, because cancelling the queue
    // leads here without a capture.
    std::lock_guard lock(m_captureBuffer->lock);
    m_captureBuffer->samples.clear();
}

// Drops a running capture and everything measured for it, without queuing. It can be called when
// nothing is being recorded. A start still pending must have gone through cancelRecordingStartup
// before, and the live typing is left to the caller.
void DictationSessionCoordinator::tearDownCapture()
{
    if (auto startup = std::exchange(m_captureStartup, nullptr))
        startup->samples().close();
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

// ---- Queue --------------------------------------------------------------------------------

void DictationSessionCoordinator::updateQueueBadge()
{
    // The badge belongs to the recording capsule: outside a capture the count is set to zero,
    // however many sessions wait.
    m_dependencies.capsule.setQueueCount(isCaptureInProgress() ? std::max(m_queue.queueCount(), 0) : 0);
}

// Brings capsule and state in line after a capture ended without a new session: back to recording
// if another one has begun, idle if nothing is being processed, otherwise transcribing.
// keepsOverlay leaves a hint on screen that hiding would cut short.
void DictationSessionCoordinator::settleAfterCapture(bool keepsOverlay)
{
    updateQueueBadge();
    if (isCaptureInProgress()) {
        setState(AppState::recording());
        return;
    }
    if (!m_queue.hasReservedProcessingSlot && !m_queue.activeProcessingSessionID) {
        if (!keepsOverlay) {
            m_dependencies.capsule.hide();
            discardCaptureLiveTyping();
        }
        setState(AppState::idle());
        presentNextTextResult();
        return;
    }
    presentTranscribingState();
}

// Starts the queue loop unless one is running; m_queueTaskID stands for the running loop. Sessions
// must be in the queue before the call.
void DictationSessionCoordinator::runRecordingQueue()
{
    if (m_queueTaskID)
        return; // the running loop finds the new session
    // Reserved at once although the first step runs later, so that the state shown in between
    // already counts as processing.
    m_queue.hasReservedProcessingSlot = true;
    const QUuid taskID = QUuid::createUuid();
    m_queueTaskID = taskID;
    scheduleQueueStep(taskID);
}

void DictationSessionCoordinator::scheduleQueueStep(const QUuid &taskID)
{
    // Each step starts from the event loop, so callers finish their own updates first and a long
    // queue does not nest one session's completion inside another's. With this as context, a step
    // is dropped when the coordinator is destroyed.
    QTimer::singleShot(0, this, [this, taskID] { runQueueStep(taskID); });
}

// One turn of the loop: it takes at most one session, and finishProcessing schedules the next
// turn. The loop ends when the queue is empty or a reply holds the target.
void DictationSessionCoordinator::runQueueStep(const QUuid &taskID)
{
    if (m_queueTaskID != taskID)
        return; // cancelled or replaced: the queue belongs to someone else now
    if (m_isShowingCaptureInterruptionHint) {
        // Processing never overlaps the disconnection hint; its end resumes the loop.
        m_queueWaitsForHint = true;
        return;
    }
    // When a reply holds the target, the waiting sessions stay in the queue and the task ends;
    // endReplyPresentation starts a new one for them.
    if (m_results.replyAssistantOwnsTarget || m_queue.pendingSessions.empty()) {
        finishQueueTask(taskID);
        return;
    }
    QueuedRecordingSession session = std::move(m_queue.pendingSessions.front());
    m_queue.pendingSessions.pop_front();
    const QUuid sessionID = session.id;
    // From the second session on the reserved slot has been given back by finishProcessing, so
    // this id is what lets presentTranscribingState show the session.
    m_queue.activeProcessingSessionID = sessionID;
    updateQueueBadge();
    m_activeProcessingSession = session;
    m_activeProcessingHasStreamingStarted = false;
    presentTranscribingState();

    auto run = std::make_shared<DictationRun>(*m_activeProcessingSession, *this);
    // Connected before the run is announced and processed, so that no early signal is missed.
    presentRun(*run);
    // Receivers get a plain pointer without a share in the run; ownership passes to the processor
    // with the next call.
    Q_EMIT runStarted(run.get());
    QPointer<DictationSessionCoordinator> self(this);
    m_dependencies.processor.process(std::move(run), [self, taskID, sessionID] {
        if (self)
            self->finishProcessing(taskID, sessionID);
    });
}

// Routes a run's signals to the capsule, the live typing and the results. Wait, stage, streaming
// and end signals carry the session id, because a cancelled run may still emit them when another
// session is active.
void DictationSessionCoordinator::presentRun(DictationRun &run)
{
    const QUuid sessionID = run.sessionID();
    connect(&run, &DictationRun::waitBegan, this,
            [this, sessionID](bool waitsOnLanguageModel) { beginProcessingWait(sessionID, waitsOnLanguageModel); });
    connect(&run, &DictationRun::stageReached, this,
            [this, sessionID](QualityWaitStage stage) { updateWaitStage(stage, sessionID); });
    connect(&run, &DictationRun::streamingStarted, this, [this, sessionID] { markStreamingStarted(sessionID); });
    connect(&run, &DictationRun::responseChanged, this, [this](const QString &text) { setCurrentFullResponse(text); });
    connect(&run, &DictationRun::liveDeliveryStarted, m_liveTyping, &LiveTyping::startDelivery);
    connect(&run, &DictationRun::transcriptRecognized, m_liveTyping, &LiveTyping::replaceRecoveryPreviewText);
    connect(&run, &DictationRun::concluded, this, &DictationSessionCoordinator::presentOutcome);
    connect(&run, &DictationRun::finished, this, [this, sessionID] { endProcessing(sessionID); });
}

void DictationSessionCoordinator::presentOutcome(const DictationRunOutcome &outcome)
{
    switch (outcome.kind) {
    case DictationRunOutcome::Kind::delivered:
        showCompletedResult(outcome.result);
        return;
    case DictationRunOutcome::Kind::reviewResult:
        // While the queue is busy the presentation below returns early and the text just waits;
        // finishQueueTask asks again when the queue has run dry.
        appendTextResult(outcome.result);
        presentNextTextResult();
        return;
    case DictationRunOutcome::Kind::quietResult:
        // Stored without being shown: quiet texts are not counted as waiting until
        // openCompletedResult moves them over.
        appendQuietTextResult(outcome.result);
        return;
    case DictationRunOutcome::Kind::failedWithRetry:
        break;
    }
    if (!outcome.retry)
        return;
    QPointer<DictationSessionCoordinator> self(this);
    // The session is copied into the callback, so a retry still works after the active session has
    // been let go.
    m_dependencies.capsule.showFailed(outcome.failureMessage, [self, retry = *outcome.retry] {
        if (self)
            self->retryQueuedRecording(retry);
    });
}

void DictationSessionCoordinator::markStreamingStarted(const QUuid &sessionID)
{
    if (m_activeProcessingSession && m_activeProcessingSession->id == sessionID)
        m_activeProcessingHasStreamingStarted = true;
}

// Reached twice for a normal run, by its finished signal and by finishProcessing; the second call
// finds no active session and stops there.
void DictationSessionCoordinator::endProcessing(const QUuid &sessionID)
{
    // A late end of a session abandoned by a cancel leaves the rotation of the one after it.
    if (m_waitRotationSessionID == sessionID)
        m_waitRotationTimer->stop();
    if (!m_activeProcessingSession || m_activeProcessingSession->id != sessionID)
        return;
    m_activeProcessingSession.reset();
    m_activeProcessingHasStreamingStarted = false;
    endProcessingWait();
    m_visibleTranscribingSessionID.reset();
}

void DictationSessionCoordinator::finishProcessing(const QUuid &taskID, const QUuid &sessionID)
{
    // Done before the task check, because it has its own guard by session id; the queue's fields
    // below belong to the task and may be changed only by the current one.
    endProcessing(sessionID);
    if (m_queueTaskID != taskID)
        return;
    // Slot and id are given back between sessions. The next step then either sets the id for
    // another session or ends the task.
    m_queue.activeProcessingSessionID.reset();
    m_queue.hasReservedProcessingSlot = false;
    updateQueueBadge();
    scheduleQueueStep(taskID);
}

// The regular end of the loop. Clearing the task id lets a later runRecordingQueue start again,
// and the queue fields are cleared first because presentNextTextResult shows nothing unless the
// queue is idle.
void DictationSessionCoordinator::finishQueueTask(const QUuid &taskID)
{
    if (m_queueTaskID != taskID)
        return;
    m_queueTaskID.reset();
    m_queueWaitsForHint = false;
    m_queue.activeProcessingSessionID.reset();
    m_queue.hasReservedProcessingSlot = false;
    updateQueueBadge();
    if (isCaptureInProgress() || m_results.replyAssistantOwnsTarget)
        return;
    // A result on display keeps its state; anything else falls back to idle.
    if (state().kind != AppState::Kind::showingResult)
        setState(AppState::idle());
    presentNextTextResult();
}

// Shows the active session unless a recording or the disconnection hint has the capsule. It may be
// called repeatedly: the state is set again, but the capsule is opened once per session, so its
// display does not start over.
void DictationSessionCoordinator::presentTranscribingState()
{
    if (isCaptureInProgress() || m_isShowingCaptureInterruptionHint)
        return;
    if (!m_queue.hasReservedProcessingSlot && !m_queue.activeProcessingSessionID)
        return;
    setState(AppState::transcribing());
    if (!m_activeProcessingSession || m_visibleTranscribingSessionID == m_activeProcessingSession->id)
        return;
    m_visibleTranscribingSessionID = m_activeProcessingSession->id;
    QPointer<DictationSessionCoordinator> self(this);
    m_dependencies.capsule.showTranscribing(m_activeProcessingSession->duration, [self] {
        // Posted, so the capsule's callback has returned before the cancellation hides that same
        // capsule.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->cancelTranscriptionQueue();
        });
    });
    // The wait may have begun while a recording had the capsule, so the message due now is put in
    // as soon as the session is visible.
    refreshWaitMessage();
}

// ---- Waiting messages ---------------------------------------------------------------------

void DictationSessionCoordinator::beginProcessingWait(const QUuid &sessionID, bool waitsOnLanguageModel)
{
    if (!m_activeProcessingSession || m_activeProcessingSession->id != sessionID)
        return;
    m_activeProcessingAIWait = waitsOnLanguageModel;
    // Drawn once per wait and passed to each message lookup, so the choice stays consistent while
    // the wait lasts.
    m_activeProcessingWaitSeed = m_dependencies.drawWaitSeed();
    m_activeProcessingWaitTerminalStage.reset();
    presentTranscribingState();
    scheduleWaitRotation(sessionID);
}

void DictationSessionCoordinator::refreshWaitMessage()
{
    if (!m_activeProcessingAIWait || isCaptureInProgress() || !m_activeProcessingSession)
        return;
    const QueuedRecordingSession &session = *m_activeProcessingSession;
    // A session whose capsule is not on screen is left alone.
    if (m_visibleTranscribingSessionID != session.id)
        return;
    // A terminal stage takes precedence over the rotating messages and stays until the wait ends.
    if (m_activeProcessingWaitTerminalStage) {
        m_dependencies.capsule.updateQualityWait(session.id, m_activeProcessingWaitTerminalStage, std::nullopt);
        return;
    }
    const std::optional<QString> key = WaitMessageRotation::messageKey(
        session.releasedAtUptime, m_dependencies.capture.uptimeSeconds(), m_activeProcessingWaitSeed);
    // Without a key the capsule keeps what it shows.
    if (key)
        m_dependencies.capsule.updateQualityWait(session.id, std::nullopt, key);
}

void DictationSessionCoordinator::scheduleWaitRotation(const QUuid &sessionID)
{
    // Stopped before the checks, so a wait that is over or has reached its terminal stage is left
    // with no timer running.
    m_waitRotationTimer->stop();
    if (!m_activeProcessingAIWait || m_activeProcessingWaitTerminalStage || !m_activeProcessingSession
        || m_activeProcessingSession->id != sessionID)
        return;
    // A result of 2.0004 seconds becomes 2001 ms, while 2.0000000000004 seconds, a plain 2 with
    // rounding error, stays at 2000 ms.
    const double delay = WaitMessageRotation::delayUntilNextChange(m_activeProcessingSession->releasedAtUptime,
                                                                   m_dependencies.capture.uptimeSeconds());
    // Rounded up to whole milliseconds, so the timer fires at the change, not just before it;
    // the allowance absorbs the rounding error of the seconds.
    const auto delayMs = std::chrono::milliseconds(qint64(std::ceil(delay * 1000.0 - 1e-6)));
    // The timeout and endProcessing compare this id, so neither acts on the rotation of another
    // session.
    m_waitRotationSessionID = sessionID;
    m_waitRotationTimer->start(delayMs);
}

void DictationSessionCoordinator::updateWaitStage(QualityWaitStage stage, const QUuid &sessionID)
{
    if (!m_activeProcessingAIWait || !m_activeProcessingSession || m_activeProcessingSession->id != sessionID)
        return;
    // These two stages end the rotation for good; any other stage merely refreshes the message.
    if (stage == QualityWaitStage::processing || stage == QualityWaitStage::inserting) {
        m_activeProcessingWaitTerminalStage = stage;
        m_waitRotationTimer->stop();
    }
    refreshWaitMessage();
}

void DictationSessionCoordinator::endProcessingWait()
{
    m_waitRotationTimer->stop();
    m_activeProcessingAIWait = false;
    m_activeProcessingWaitTerminalStage.reset();
}

void DictationSessionCoordinator::retryQueuedRecording(const QueuedRecordingSession &session)
{
    // A retry is accepted only when nothing is recorded, queued or processed; otherwise the
    // session is not added.
    if (isCaptureInProgress() || m_queueTaskID || !m_queue.isIdle()) {
        m_dependencies.log(QStringLiteral("[App] Capsule retry ignored because recording queue is busy"));
        return;
    }
    // Clears the text of the failed attempt before the session runs again.
    m_currentFullResponse.clear();
    m_queue.pendingSessions.push_back(session);
    runRecordingQueue();
    updateQueueBadge();
    setState(AppState::transcribing());
    m_dependencies.log(QStringLiteral("[App] Retrying queued recording ") + session.id.toString(QUuid::WithoutBraces));
}

// Drops the current recording because its hotkey turned out to be part of a key combination.
// Sessions queued earlier are not affected, and settling afterwards returns to them or to idle.
void DictationSessionCoordinator::cancelForComboKey()
{
    if (m_lifecycle.pendingAttemptID) {
        cancelRecordingStartup(QStringLiteral("combo_key_during_startup"));
        settleAfterCapture(false);
        return;
    }
    if (state().kind != AppState::Kind::recording)
        return;
    tearDownCapture();
    discardCaptureLiveTyping();
    settleAfterCapture(false);
    m_dependencies.log(QStringLiteral("[App] Recording cancelled due to combo key usage"));
}

// Ends everything at once: hint, pending start, running capture, active session, waiting sessions
// and a reply presentation. Finished texts that wait to be opened survive and are presented again
// at the end.
void DictationSessionCoordinator::cancelTranscriptionQueue()
{
    m_dependencies.log(QStringLiteral("[App] User cancelled transcription queue"));
    m_waitRotationTimer->stop();
    m_activeProcessingAIWait = false;
    // Its continuation would settle a take that no longer exists, and the raised flag would hold
    // back the presentation at the end.
    cancelCaptureInterruptionHint();
    // This covers a start that is still pending, the call after it a capture already running.
    cancelRecordingStartup(QStringLiteral("queue_cancelled"));
    tearDownCapture();

    // The loop finds a foreign id and leaves the state alone.
    m_queueTaskID.reset();
    m_queueWaitsForHint = false;
    // The processing stops the segmentation session of the session it holds; the waiting ones
    // are stopped and let go here, so none of them keeps sending its segments.
    if (m_activeProcessingSession)
        m_dependencies.processor.cancel();
    // Has to come before the queue is cleared, since it finds the ids by walking the waiting
    // sessions.
    cancelPendingSegmentation();
    if (m_activeProcessingSession) {
        if (m_activeProcessingSession->insertionTarget)
            m_activeProcessingSession->insertionTarget->cancel();
        m_activeProcessingSession.reset();
    }
    for (const QueuedRecordingSession &session : m_queue.pendingSessions) {
        if (session.insertionTarget)
            session.insertionTarget->cancel();
    }
    // Emptied before endReplyPresentation, which would otherwise start the queue again for the
    // sessions left in it.
    m_queue.pendingSessions.clear();
    m_queue.activeProcessingSessionID.reset();
    m_queue.hasReservedProcessingSlot = false;
    updateQueueBadge();

    m_dependencies.capsule.hide();
    m_dependencies.dismissResultPanel();
    // Dismissing the panel ends a reply presentation too; a reply left holding the target
    // would keep every later dictation waiting in the queue.
    endReplyPresentation();
    discardCaptureLiveTyping();
    setState(AppState::idle());
    presentNextTextResult();
}

// While the flag is set the queue loop takes no new session, no waiting results are presented and
// no recovery preview may appear. endReplyPresentation must follow to lift this.
void DictationSessionCoordinator::beginReplyPresentation(ActiveReplyContext context)
{
    m_results.activeReplyContext = std::move(context);
    m_results.replyAssistantOwnsTarget = true;
}

void DictationSessionCoordinator::endReplyPresentation()
{
    m_results.activeReplyContext.reset();
    m_results.replyAssistantOwnsTarget = false;
    m_results.replyFallbackPermissionDenied = false;
    // Sessions that arrived during the reply are still waiting, and the loop that should take them
    // has ended.
    if (!m_queue.pendingSessions.empty())
        runRecordingQueue();
}

void DictationSessionCoordinator::appendTextResult(RecordingTextResult result)
{
    m_results.pending.append(std::move(result));
}

void DictationSessionCoordinator::appendQuietTextResult(RecordingTextResult result)
{
    m_results.quiet.append(std::move(result));
}

void DictationSessionCoordinator::showCompletedResult(const RecordingTextResult &result)
{
    if (result.uncertain)
        appendQuietTextResult(result);
    QPointer<DictationSessionCoordinator> self(this);
    m_dependencies.capsule.showCompleted(std::nullopt, [self, result] {
        if (self)
            self->openCompletedResult(result);
    });
}

void DictationSessionCoordinator::openCompletedResult(const RecordingTextResult &result)
{
    // The earlier texts that may already be in their targets come first, oldest first.
    for (RecordingTextResult &quiet : std::exchange(m_results.quiet.pending, {}))
        m_results.pending.append(std::move(quiet));
    m_results.pending.append(result);
    m_results.requiresUserOpen = false;
    presentNextTextResult();
}

// Text and result are taken by value, because the coroutine may be suspended for longer than the
// caller's arguments live. Without a write-back it finishes at once.
QCoro::Task<> DictationSessionCoordinator::applyTextResult(QString text, RecordingTextResult result)
{
    if (m_writeBack)
        co_await m_writeBack->applyTextResult(std::move(text), std::move(result));
}

QCoro::Task<> DictationSessionCoordinator::applyReplyDraft(QString text)
{
    if (m_writeBack)
        co_await m_writeBack->applyReplyDraft(std::move(text));
}

QCoro::Task<> DictationSessionCoordinator::copyResultAndReturn(QString text, std::shared_ptr<TextInsertionTarget> target,
                                                               bool selectInsertedRange)
{
    if (m_writeBack)
        co_await m_writeBack->copyResultAndReturn(std::move(text), std::move(target), selectInsertedRange);
}

void DictationSessionCoordinator::finishResultPresentation(bool copied, const std::optional<QString> &message)
{
    if (m_writeBack)
        m_writeBack->finishResultPresentation(copied, message);
}

void DictationSessionCoordinator::resumeAfterPresentation()
{
    setState(AppState::idle());
    // Waiting sessions go before waiting results; when the queue runs dry, finishQueueTask
    // presents the results.
    if (!m_queue.pendingSessions.empty())
        runRecordingQueue();
    else
        presentNextTextResult();
}

// Shows how many results wait, provided nothing else needs the capsule or the target. It is called
// after many kinds of change and returns quietly when the time is wrong, so callers need not check
// first.
void DictationSessionCoordinator::presentNextTextResult()
{
    if (isCaptureInProgress() || !m_queue.isIdle())
        return;
    if (m_results.replyAssistantOwnsTarget || m_results.isApplying)
        return;
    releaseUnreachableTargets();
    // An active result counts too: two waiting and one active are announced as three.
    const int count = int(m_results.pending.pending.size()) + (m_results.active ? 1 : 0);
    if (count < 1 || m_isShowingCaptureInterruptionHint)
        return;
    // The result panel cannot show a result yet, so the capsule counts every waiting result, as
    // it does while the user is to open them. A hint, completed or failed capsule keeps its
    // time; its end asks again.
    if (m_dependencies.capsule.hasTransientFeedback())
        return;
    QPointer<DictationSessionCoordinator> self(this);
    m_dependencies.capsule.showPendingResults(count, [self] {
        if (self)
            self->openPendingResults();
    });
    setState(AppState::idle());
}

void DictationSessionCoordinator::openPendingResults()
{
    m_results.requiresUserOpen = false;
    // No panel opens the results yet: the tap puts the count away, and the texts keep waiting
    // (and stay in history) until the next presentation counts them again.
    m_dependencies.capsule.hide();
}

void DictationSessionCoordinator::releaseUnreachableTargets()
{
    // A target keeps the field's accessibility objects alive; once its application is gone or the
    // target is cancelled, the text can only be copied, so the result needs it no more.
    const auto isUnreachable = [this](const std::shared_ptr<TextInsertionTarget> &target) {
        // A result without a target has nothing to release. Without a write-back there is no way
        // to ask about the application, so only cancellation counts.
        return target && (target->isCancelled() || (m_writeBack && !m_writeBack->isApplicationRunning(target)));
    };
    for (RecordingTextResultQueue *queue : {&m_results.pending, &m_results.quiet}) {
        for (RecordingTextResult &result : queue->pending) {
            // Only the reference goes; the result and its text stay in their queue.
            if (isUnreachable(result.target))
                result.target.reset();
        }
    }
}

// Remembers the id without showing anything.
void DictationSessionCoordinator::presentHistoryRecording(const Recording &recording)
{
    m_results.lastSavedRecordingID = recording.id;
}

// ---- Live typing --------------------------------------------------------------------------

bool DictationSessionCoordinator::mayShowRecoveryPreview(const LiveTranscriptionDeliveryState &state) const
{
    if (m_results.replyAssistantOwnsTarget)
        return false;
    // Compared by address, so a capture without live typing matches no state.
    const bool ownsCapture = &state == m_captureLiveDelivery.get();
    // A session being processed may show its preview only while nothing is recorded; during a
    // recording the preview is reserved for the capture's own delivery.
    const bool ownsProcessing = !isCaptureInProgress() && m_activeProcessingSession
                                && m_activeProcessingSession->liveDelivery.get() == &state;
    return ownsCapture || ownsProcessing;
}

void DictationSessionCoordinator::startLiveDelivery(const std::shared_ptr<LiveTranscriptionDeliveryState> &state)
{
    m_liveTyping->startDelivery(state);
}

std::optional<QUuid> DictationSessionCoordinator::recoveryPreviewOwner() const
{
    return m_liveTyping->recoveryPreviewOwner();
}

void DictationSessionCoordinator::discardCaptureLiveTyping()
{
    // Both members are emptied as they are handed over, so a second call passes two null pointers,
    // which drop has to accept; settleAfterCapture calls this without checking.
    m_liveTyping->drop(std::exchange(m_captureLiveDelivery, nullptr), std::exchange(m_captureTarget, nullptr));
}

} // namespace talvenor
