/*
 * Turns the facts of a capture, the progress of the take being processed and the counts of text
 * results into the one look the capsule shows. A new look goes through showLook, which stamps a
 * fresh presentation number, while setLook amends the current one and emits only a real change.
 * takeSession puts a take in front, presentRun ties its run's signals to the look, and
 * endProcessing or dropEverything lets the take go. The waiting messages rotate on one timer that
 * remembers its take by session id. A take in front gets its transcribing look only after follow
 * has supplied the dictation status, which says when that look is due.
 */
#include "dictation/presentation/CapsulePresenter.h"

#include "dictation/presentation/ResultPresenter.h"
#include "dictation/take/DictationRun.h"
#include "dictation/take/DictationStatus.h"
#include "platform/Clock.h"
#include "session/WaitMessageRotation.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace talvenor {

namespace {

// Keys for the localized dependency, which turns them into the text shown; the queue-full hint
// below is passed on as it is.
const QString kNoValidSpeechKey = QStringLiteral("error.no_valid_speech");
const QString kMicrophoneDisconnectedKey = QStringLiteral("recording.microphone_disconnected");
const QString kMicrophoneUnavailableKey = QStringLiteral("error.microphone_unavailable");
const QString kConfigureSpeechKey = QStringLiteral("error.configure_api");
const QString kSpeechDisabledKey = QStringLiteral("error.api_service_disabled");
const QString kTakeKeptForLaterKey = QStringLiteral("history.take_kept_for_later");
const QString kTakeHeldInMemoryKey = QStringLiteral("history.take_held_in_memory");
const QString kTakeHeldInMemoryUnwritableKey = QStringLiteral("history.take_held_in_memory_unwritable");
const QString kAudioNotKeptKey = QStringLiteral("history.audio_not_kept");
// Long enough to read the sentence that a take was kept for later.
constexpr double kTakeKeptForLaterHintSeconds = 5.0;
// Shown as it stands, in every interface language.
const QString kQueueFullHint = QStringLiteral("前序输入较多，请稍候");

} // namespace

CapsulePresenter::CapsulePresenter(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_waitRotationTimer(m_dependencies.clock.createTimer(this))
{
    // Each firing shows the message now due and then arms the next change, so the rotation carries
    // itself on while the take stays active.
    connect(m_waitRotationTimer.get(), &ClockTimer::timedOut, this, [this] {
        // A timer left over from an ended take does nothing.
        const QUuid sessionID = m_waitRotationSessionID;
        if (!isActive(sessionID))
            return;
        refreshWaitMessage();
        scheduleWaitRotation(sessionID);
    });
}

CapsulePresenter::~CapsulePresenter() = default;

// Keeps a plain pointer, so the status must outlive its use here. Null is accepted and reads as no
// capture in progress and no transcribing look due.
void CapsulePresenter::follow(const DictationStatus *dictation)
{
    m_dictation = dictation;
}

bool CapsulePresenter::isCaptureInProgress() const
{
    return m_dictation && m_dictation->isCaptureInProgress();
}

// ---- The look -----------------------------------------------------------------------------

void CapsulePresenter::showLook(CapsuleLook look)
{
    // The number tells one showing from the next. If live finishing was presentation 7 and a hint
    // then became 8, endLiveFinishing sees the mismatch and leaves the hint alone.
    look.presentation = ++m_presentations;
    setLook(look);
}

void CapsulePresenter::setLook(const CapsuleLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    Q_EMIT lookChanged(m_look);
}

// A persistent hint carries no duration, so `seconds` is ignored for it.
void CapsulePresenter::showHint(const QString &message, double seconds, bool persistent)
{
    showLook({.kind = CapsuleLook::Kind::hint,
              .message = message,
              .hintSeconds = persistent ? std::nullopt : std::optional<double>(seconds)});
}

void CapsulePresenter::presentCaptureStarted(bool whisper, std::optional<RecordingMicrophoneIndicatorState> microphone)
{
    // The room for the indicator and its content are kept apart: clearMicrophoneIndicator empties
    // the content but leaves this flag, so a route opened later can still be named.
    m_showsMicrophoneIndicator = microphone.has_value();
    m_microphoneIndicator = std::move(microphone);
    showRecording(whisper);
}

// Builds the look from the stored microphone fields, so a route named since the capture started is
// kept.
void CapsulePresenter::presentRecordingBegan(bool whisper)
{
    showRecording(whisper);
}

void CapsulePresenter::presentCaptureEnded(CaptureEnd end)
{
    switch (end) {
    case CaptureEnd::kept:
        // The look is that of the take in front, which need not be the take just captured.
        showTranscribingIfDue();
        return;
    case CaptureEnd::droppedShort:
        showHint(m_dependencies.localized(kNoValidSpeechKey), kCaptureHintSeconds, false);
        return;
    case CaptureEnd::failed:
        showHint(m_dependencies.localized(kMicrophoneUnavailableKey), kCaptureHintSeconds, false);
        return;
    case CaptureEnd::interrupted:
        // Stays while the take waits; the take's next look replaces it.
        showHint(m_dependencies.localized(kMicrophoneDisconnectedKey), kCaptureHintSeconds, true);
        return;
    }
}

void CapsulePresenter::presentStartRefused(StartRefusal reason)
{
    switch (reason) {
    case StartRefusal::queueFull:
        showHint(kQueueFullHint, kCaptureHintSeconds, false);
        return;
    case StartRefusal::noSpeechRoute:
        showHint(m_dependencies.localized(kConfigureSpeechKey), kCaptureHintSeconds, false);
        return;
    case StartRefusal::speechRouteDisabled:
        showHint(m_dependencies.localized(kSpeechDisabledKey), kCaptureHintSeconds, false);
        return;
    }
}

void CapsulePresenter::presentTakeKeptForLater(HeldTakeKeeping keeping, HeldTakeCause cause)
{
    // The cause matters only for a take held in memory; one on disk gets the same sentence
    // whatever the cause.
    const QString &key = keeping == HeldTakeKeeping::onDisk ? kTakeKeptForLaterKey
        : cause == HeldTakeCause::noRoom                    ? kTakeHeldInMemoryKey
                                                            : kTakeHeldInMemoryUnwritableKey;
    showHint(m_dependencies.localized(key), kTakeKeptForLaterHintSeconds, false);
}

void CapsulePresenter::presentAudioNotKept()
{
    // Uses the same five seconds as the sentences about kept takes, not the shorter-lived capture
    // hint's constant.
    showHint(m_dependencies.localized(kAudioNotKeptKey), kTakeKeptForLaterHintSeconds, false);
}

void CapsulePresenter::resolveMicrophoneIndicator(const QString &deviceName, AudioInputRouteSource source)
{
    // The route is named only while room for it is kept.
    if (!m_showsMicrophoneIndicator)
        return;
    // A primary route is shown as the preferred microphone, and whatever else the source says
    // counts as the fallback.
    m_microphoneIndicator = RecordingMicrophoneIndicatorState::resolved(
        source == AudioInputRouteSource::primary ? RecordingMicrophoneRole::preferred : RecordingMicrophoneRole::fallback,
        deviceName);
    // Outside a recording look the name is only stored, and the next showRecording puts it in.
    if (m_look.kind != CapsuleLook::Kind::recording)
        return;
    // Amending a copy keeps the presentation number, the whisper flag and the queue count of the
    // recording on screen.
    CapsuleLook look = m_look;
    look.microphoneIndicator = m_microphoneIndicator;
    setLook(look);
}

void CapsulePresenter::clearMicrophoneIndicator()
{
    m_microphoneIndicator.reset();
    if (m_look.kind != CapsuleLook::Kind::recording)
        return;
    CapsuleLook look = m_look;
    look.microphoneIndicator.reset();
    setLook(look);
}

void CapsulePresenter::showRecording(bool whisperMode)
{
    // The recording covers a transcribing look. Forgetting which take was visible lets
    // showTranscribing show that same take again once the capture is over; otherwise it would take
    // the look for one already shown.
    m_visibleTranscribingSessionID.reset();
    showLook({.kind = CapsuleLook::Kind::recording,
              .isWhisperMode = whisperMode,
              .showsMicrophoneIndicator = m_showsMicrophoneIndicator,
              .microphoneIndicator = m_microphoneIndicator,
              .queueCount = m_queueCount});
}

void CapsulePresenter::showTranscribingFor(double duration)
{
    showLook({.kind = CapsuleLook::Kind::transcribing, .durationSeconds = duration});
}

void CapsulePresenter::showLiveFinishing()
{
    showLook({.kind = CapsuleLook::Kind::liveFinishing});
}

void CapsulePresenter::endLiveFinishing()
{
    // The record is emptied first, so a second call finds nothing to end.
    const std::optional<LiveFinishing> ended = std::exchange(m_liveFinishing, std::nullopt);
    // Completes and goes, unless another look replaced it meanwhile.
    if (!ended || m_look.presentation != ended->presentation || !m_look.isTranscribing())
        return;
    // The look passes through its finished phase before it is hidden, so those who follow
    // lookChanged can complete the progress first.
    finishProgress();
    showLook({});
}

void CapsulePresenter::updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                                         std::optional<QString> messageKey)
{
    // Only the first take to report after the look was shown owns its waiting text.
    if (!m_look.isTranscribing() || (!m_look.sessionID.isNull() && m_look.sessionID != sessionID))
        return;
    CapsuleLook look = m_look;
    look.sessionID = sessionID;
    // Stage and message key are replaced together, so a call that gives one of them clears the
    // other.
    look.waitStage = stage;
    look.waitMessageKey = std::move(messageKey);
    setLook(look);
}

void CapsulePresenter::beginStreamingProgress()
{
    // Finished is final: a streaming signal that comes late does not reopen the progress.
    if (!m_look.isTranscribing() || m_look.progress == CapsuleLook::ProgressPhase::finished)
        return;
    CapsuleLook look = m_look;
    look.progress = CapsuleLook::ProgressPhase::streaming;
    setLook(look);
}

void CapsulePresenter::advanceStreamingProgress()
{
    if (!m_look.isTranscribing() || m_look.progress == CapsuleLook::ProgressPhase::finished)
        return;
    CapsuleLook look = m_look;
    ++look.streamedPieces;
    setLook(look);
}

void CapsulePresenter::switchProgressToStreaming()
{
    if (!m_look.isTranscribing() || m_look.progress == CapsuleLook::ProgressPhase::finished)
        return;
    CapsuleLook look = m_look;
    look.progress = CapsuleLook::ProgressPhase::streamingInPlace;
    setLook(look);
}

void CapsulePresenter::finishProgress()
{
    // Needs no check for a progress already finished, as setLook drops a look equal to the current
    // one.
    if (!m_look.isTranscribing())
        return;
    CapsuleLook look = m_look;
    look.progress = CapsuleLook::ProgressPhase::finished;
    setLook(look);
}

void CapsulePresenter::showCompleted(std::optional<QString> message, bool opensResult)
{
    showLook({.kind = CapsuleLook::Kind::completed, .message = std::move(message), .opensResult = opensResult});
}

void CapsulePresenter::showFailed(std::optional<QString> message)
{
    showLook({.kind = CapsuleLook::Kind::failed, .message = std::move(message)});
}

// False means a transient look held the count off. A count of zero gives true as well, though the
// look is left as it was.
bool CapsulePresenter::showPendingResults(int count)
{
    // A hint, completed or failed capsule keeps its time; its end asks again. (One the capsule
    // ended by itself is already hidden by endTransientLook.)
    if (m_look.isTransient())
        return false;
    if (count > 0)
        showLook({.kind = CapsuleLook::Kind::pendingResults, .pendingCount = count});
    return true;
}

void CapsulePresenter::hide()
{
    // A hidden capsule is not given a new presentation number.
    if (m_look.kind != CapsuleLook::Kind::hidden)
        showLook({});
}

void CapsulePresenter::presentCaptureLeftNothing()
{
    hide();
}

void CapsulePresenter::presentReplyStarted()
{
    hide();
}

void CapsulePresenter::presentReplyClosed()
{
    hide();
}

void CapsulePresenter::presentHistoryOpened()
{
    hide();
}

void CapsulePresenter::presentShownResultLeft()
{
    hide();
}

void CapsulePresenter::setQueueCount(int count)
{
    // A negative count becomes 0. The value is kept outside a recording too, because showRecording
    // reads it when the next one starts.
    m_queueCount = std::max(count, 0);
    if (m_look.kind != CapsuleLook::Kind::recording)
        return;
    CapsuleLook look = m_look;
    look.queueCount = m_queueCount;
    setLook(look);
}

// ---- What the user does on the capsule ----------------------------------------------------

void CapsulePresenter::cancel()
{
    // After the tap's own handling: the queue's cancel puts the capsule away.
    QTimer::singleShot(0, this, [this] { Q_EMIT cancelRequested(); });
}

void CapsulePresenter::retry()
{
    // One retry per failed capsule; it stays until the retried take shows its own look.
    if (m_look.kind != CapsuleLook::Kind::failed)
        return;
    // The session is taken out before the signal goes, so a second tap on the same failed capsule
    // finds none and queues nothing.
    if (const std::optional<QueuedRecordingSession> session = std::exchange(m_retry, std::nullopt))
        Q_EMIT retryRequested(*session);
}

void CapsulePresenter::openCompleted()
{
    // A delivered take can be opened from here. The completed look for a copied result is shown
    // with `opensResult` false, so a tap on it does nothing.
    if (m_look.kind == CapsuleLook::Kind::completed && m_look.opensResult)
        Q_EMIT completedOpened();
}

void CapsulePresenter::openPending()
{
    if (m_look.kind == CapsuleLook::Kind::pendingResults)
        Q_EMIT pendingResultsOpened();
}

void CapsulePresenter::endTransientLook()
{
    if (!m_look.isTransient())
        return;
    // Hidden before the signal, so a listener that offers waiting results in response is not
    // turned away by showPendingResults.
    showLook({});
    Q_EMIT transientLookEnded();
}

// ---- The take in front --------------------------------------------------------------------

bool CapsulePresenter::isActive(const QUuid &sessionID) const
{
    return m_activeSession && m_activeSession->id == sessionID;
}

void CapsulePresenter::takeSession(const QueuedRecordingSession &session)
{
    m_activeSession = session;
    // Reset before the look is shown, because showTranscribing reads it; a value left from the
    // take before would start this one in the streaming phase.
    m_activeProcessingHasStreamingStarted = false;
    showTranscribingIfDue();
}

// The gate to the transcribing look. It may be called whenever something changes: it does nothing
// while the look is not due, and showTranscribing ignores a take already visible.
void CapsulePresenter::showTranscribingIfDue()
{
    if (m_dictation && m_dictation->isTranscribingDue())
        showTranscribing();
}

void CapsulePresenter::showTranscribing()
{
    const std::optional<QueuedRecordingSession> &session = m_activeSession;
    // A repeat for the same take returns here, so the progress and waiting text already on its
    // look are not wiped by a fresh one.
    if (!session || m_visibleTranscribingSessionID == session->id)
        return;
    // Must be set before refreshWaitMessage runs, as that skips a take not marked visible.
    m_visibleTranscribingSessionID = session->id;
    if (session->liveDelivery) {
        // Most of the text is already in the field: the capsule only shows the rest finishing.
        showLiveFinishing();
        // Read after showLiveFinishing, which stamps the number that endLiveFinishing later
        // compares.
        m_liveFinishing = LiveFinishing{session->id, m_look.presentation};
        refreshWaitMessage();
        return;
    }
    showTranscribingFor(session->duration);
    refreshWaitMessage();
    // Brings a look shown late up to date: streaming may have begun while a recording covered the
    // capsule, and only the flag remembers it.
    if (session->accelerationID)
        switchProgressToStreaming();
    else if (m_activeProcessingHasStreamingStarted)
        beginStreamingProgress();
}

// Ties one run's signals to the look. Signals sent before this call are not replayed, so the run
// has to be presented before it reports progress. The handlers carry the session id, by which a
// late signal from an abandoned take is told from those of the take in front.
void CapsulePresenter::presentRun(DictationRun &run)
{
    const QUuid sessionID = run.sessionID();
    connect(&run, &DictationRun::waitBegan, this,
            [this, sessionID](bool waitsOnLanguageModel) { beginProcessingWait(sessionID, waitsOnLanguageModel); });
    connect(&run, &DictationRun::stageReached, this,
            [this, sessionID](QualityWaitStage stage) { updateWaitStage(stage, sessionID); });
    // The capsule belongs to a newer recording once one runs or starts: its progress is left
    // alone. The run's status is the dictation's as the processing sees it.
    const DictationStatus *status = &run.status();
    connect(&run, &DictationRun::streamingStarted, this, [this, sessionID, status] {
        // Recorded even while a capture has the capsule, so that showTranscribing can catch up
        // afterwards; only the visible change waits on the check below.
        markStreamingStarted(sessionID);
        if (!status->isCaptureInProgress())
            beginStreamingProgress();
    });
    connect(&run, &DictationRun::answerPieceReceived, this, [this, status] {
        if (!status->isCaptureInProgress())
            advanceStreamingProgress();
    });
    // A take typed while the user spoke ends its live-finishing look when it finishes.
    const bool isTypedLive = run.session().liveDelivery != nullptr;
    connect(&run, &DictationRun::processingCompleted, this, [this, status, isTypedLive] {
        if (!isTypedLive && !status->isCaptureInProgress())
            finishProgress();
    });
    connect(&run, &DictationRun::concluded, this, &CapsulePresenter::presentOutcome);
    // This clears the take's bookkeeping and hides at most its own live-finishing look, so an
    // outcome shown through `concluded` stays on screen.
    connect(&run, &DictationRun::finished, this, [this, sessionID] { endProcessing(sessionID); });
}

void CapsulePresenter::presentOutcome(const DictationRunOutcome &outcome)
{
    switch (outcome.kind) {
    case DictationRunOutcome::Kind::delivered:
        showCompleted(std::nullopt, true);
        return;
    // The look is left as it is for these two outcomes.
    case DictationRunOutcome::Kind::reviewResult:
    case DictationRunOutcome::Kind::quietResult:
        return;
    case DictationRunOutcome::Kind::nothingToShow:
        hide();
        return;
    case DictationRunOutcome::Kind::hint:
        if (outcome.hint)
            showHint(outcome.hint->message, outcome.hint->seconds, outcome.hint->isPersistent);
        return;
    case DictationRunOutcome::Kind::failedWithRetry:
        break;
    }
    // Without a session to queue again, no failed look is shown.
    if (!outcome.retry)
        return;
    // Stored before the look goes out, so a retry made in answer to lookChanged already finds its
    // session.
    m_retry = outcome.retry;
    showFailed(outcome.failureMessage);
}

void CapsulePresenter::followResults(const ResultPresenter &results)
{
    // The panel showing a text, or its text written back, leaves nothing for the capsule; a copy
    // says where the text went.
    connect(&results, &ResultPresenter::panelTaken, this, &CapsulePresenter::hide);
    connect(&results, &ResultPresenter::resultWritten, this, &CapsulePresenter::hide);
    connect(&results, &ResultPresenter::resultCopied, this,
            [this](const QString &message) { showCompleted(message, false); });
    connect(&results, &ResultPresenter::waitingResultsCounted, this, &CapsulePresenter::countWaitingResults);
}

void CapsulePresenter::countWaitingResults(int count)
{
    // Opened, or nothing left to open: the count goes.
    if (count < 1) {
        if (m_look.kind == CapsuleLook::Kind::pendingResults)
            hide();
        return;
    }
    // When a transient look holds the count off, pendingResultsShown is not emitted, since the
    // capsule is not showing the count.
    if (showPendingResults(count))
        Q_EMIT pendingResultsShown();
}

void CapsulePresenter::markStreamingStarted(const QUuid &sessionID)
{
    // A late signal from a take no longer in front must not mark its successor as streaming.
    if (isActive(sessionID))
        m_activeProcessingHasStreamingStarted = true;
}

void CapsulePresenter::endProcessing(const QUuid &sessionID)
{
    // A late end of a take abandoned by a cancel leaves the rotation of the one after it.
    if (m_waitRotationSessionID == sessionID)
        m_waitRotationTimer->stop();
    // Comes before the check for the active take, because the live-finishing record has its own
    // session id and can outlast the moment another take moves to the front.
    if (m_liveFinishing && m_liveFinishing->sessionID == sessionID)
        endLiveFinishing();
    if (!isActive(sessionID))
        return;
    m_activeSession.reset();
    m_activeProcessingHasStreamingStarted = false;
    // Only the take in front gets this far, so ending an older one leaves the current wait and its
    // message alone.
    endProcessingWait();
    m_visibleTranscribingSessionID.reset();
}

void CapsulePresenter::dropEverything()
{
    m_waitRotationTimer->stop();
    m_activeProcessingAIWait = false;
    m_activeSession.reset();
    // With the record gone, a late end of the dropped take finds no live finishing to close.
    m_liveFinishing.reset();
    hide();
}

// ---- Waiting messages ---------------------------------------------------------------------

void CapsulePresenter::beginProcessingWait(const QUuid &sessionID, bool waitsOnLanguageModel)
{
    if (!isActive(sessionID))
        return;
    m_activeProcessingAIWait = waitsOnLanguageModel;
    // One seed serves the whole wait, so each refresh picks its message from the same draw. Seed
    // and stage are set before the look is shown, because showing it refreshes the message from
    // them.
    m_activeProcessingWaitSeed = m_dependencies.drawWaitSeed();
    m_activeProcessingWaitTerminalStage.reset();
    showTranscribingIfDue();
    scheduleWaitRotation(sessionID);
}

void CapsulePresenter::refreshWaitMessage()
{
    const std::optional<QueuedRecordingSession> &session = m_activeSession;
    // A message is refreshed only for a take that waits on the language model and has no capture
    // in front of it.
    if (!m_activeProcessingAIWait || isCaptureInProgress() || !session)
        return;
    // A take whose capsule is not on screen is left alone.
    if (m_visibleTranscribingSessionID != session->id)
        return;
    // Once a terminal stage is reached, the stage takes the place of the rotating message, whose
    // key is cleared.
    if (m_activeProcessingWaitTerminalStage) {
        updateQualityWait(session->id, m_activeProcessingWaitTerminalStage, std::nullopt);
        return;
    }
    const std::optional<QString> key = WaitMessageRotation::messageKey(
        session->releasedAtUptime, m_dependencies.uptimeSeconds(), m_activeProcessingWaitSeed);
    // With no key due, the text already on the look stays.
    if (key)
        updateQualityWait(session->id, std::nullopt, key);
}

void CapsulePresenter::scheduleWaitRotation(const QUuid &sessionID)
{
    // Stopped before the checks, so a call that returns early leaves no earlier rotation running.
    m_waitRotationTimer->stop();
    const std::optional<QueuedRecordingSession> &session = m_activeSession;
    if (!m_activeProcessingAIWait || m_activeProcessingWaitTerminalStage || !isActive(sessionID))
        return;
    // Counted from the release of the take, not from when its look appeared. A delay of 1.2345 s
    // gives 1234.5 and is rounded up to 1235 ms, while 2.0000000001 s stays at 2000 ms instead of
    // becoming 2001.
    const double delay =
        WaitMessageRotation::delayUntilNextChange(session->releasedAtUptime, m_dependencies.uptimeSeconds());
    // Rounded up to whole milliseconds, so the timer fires at the change, not just before it;
    // the allowance absorbs the rounding error of the seconds.
    const auto delayMs = std::chrono::milliseconds(qint64(std::ceil(delay * 1000.0 - 1e-6)));
    // Names the take this timer is for, so the timeout handler and endProcessing can tell whether
    // it is still theirs.
    m_waitRotationSessionID = sessionID;
    m_waitRotationTimer->start(delayMs);
}

void CapsulePresenter::updateWaitStage(QualityWaitStage stage, const QUuid &sessionID)
{
    if (!m_activeProcessingAIWait || !isActive(sessionID))
        return;
    // These two stages end the rotation for the rest of the wait, and inserting may still replace
    // processing. Another stage is not stored and only refreshes the message.
    if (stage == QualityWaitStage::processing || stage == QualityWaitStage::inserting) {
        m_activeProcessingWaitTerminalStage = stage;
        m_waitRotationTimer->stop();
    }
    refreshWaitMessage();
}

// The seed may stay behind, because beginProcessingWait draws a new one before it is read for the
// next wait.
void CapsulePresenter::endProcessingWait()
{
    m_waitRotationTimer->stop();
    m_activeProcessingAIWait = false;
    m_activeProcessingWaitTerminalStage.reset();
}

} // namespace talvenor
