#pragma once

#include "dictation/capture/CaptureEnd.h"
#include "dictation/capture/StartRefusal.h"
#include "history/RecordingDraft.h"
#include "session/CapsuleLook.h"
#include "session/QualityWaitStage.h"
#include "session/QueuedRecordingSession.h"

#include <QObject>
#include <QRandomGenerator>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class Clock;
class ClockTimer;
class DictationRun;
class DictationStatus;
class ResultPresenter;
struct DictationRunOutcome;

// What the user sees of the dictation on the capsule, as one look: the recording, the
// processing of the take in front with its progress and waiting messages, the outcome of each
// take, the hints and the count of waiting results. Everything that shows something on the
// capsule goes through here. What the dictation reports of its captures (started, ended and how,
// refused and why) becomes looks here, with their texts and how long they stay. Each change is
// published as `look`, which the capsule on screen applies. What the user does on the capsule
// (cancel, retry, open the completed text, open the waiting results) comes back through its
// slots and is announced, and so does the end of a look the capsule ends by itself (a hint's,
// completed or failed capsule's time running out), after which the look is hidden. The
// waveform's samples and levels do not pass here: they go straight from the capture to the
// capsule. Main thread only.
class CapsulePresenter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(talvenor::CapsuleLook look READ look NOTIFY lookChanged)
public:
    struct Dependencies {
        Clock &clock;
        // Seconds since boot, as a take's release is noted: the clock of the waiting messages.
        std::function<double()> uptimeSeconds;
        // The seed of a take's waiting-message order.
        std::function<quint64()> drawWaitSeed = [] { return QRandomGenerator::system()->generate64(); };
        // The interface language's text of a key.
        std::function<QString(const QString &key)> localized = [](const QString &key) { return key; };
    };

    // How long a hint about a capture's start or end stays.
    static constexpr double kCaptureHintSeconds = 2.0;

    explicit CapsulePresenter(Dependencies dependencies, QObject *parent = nullptr);
    ~CapsulePresenter() override;

    const CapsuleLook &look() const { return m_look; }

    // The dictation whose takes are shown; none (the default) records nothing, so no take is due.
    void follow(const DictationStatus *dictation);

    // Takes waiting behind the recording one, shown as a badge on the recording look.
    void setQueueCount(int count);

    // The take in front: the queue handed it over, its transcribing capsule is due (shown once per
    // take), or its processing ended.
    void takeSession(const QueuedRecordingSession &session);
    void showTranscribing();
    void endProcessing(const QUuid &sessionID);
    // Listens to the reports of `run`: its waiting stages, its streaming and progress, its
    // outcome and its end.
    void presentRun(DictationRun &run);
    // Listens to what the result panel's presenter reports: the panel taking over, its text
    // written back or copied, and the count of results waiting to be opened.
    void followResults(const ResultPresenter &results);
    // The queue was cancelled: the capsule goes.
    void dropEverything();

    // The take in front as presented, from the queue's hand-over to the end of its processing.
    const std::optional<QueuedRecordingSession> &activeProcessingSession() const { return m_activeSession; }

public Q_SLOTS:
    // What the dictation reports of its captures.
    // A capture opened the microphone: the recording look, with the microphone indicator and its
    // first value when `microphone` names one (see DictationController::captureStarted).
    void presentCaptureStarted(bool whisper, std::optional<talvenor::RecordingMicrophoneIndicatorState> microphone);
    // The microphone delivered its first audio: the recording look again.
    void presentRecordingBegan(bool whisper);
    // The capture opened the microphone `deviceName`: the indicator names it, if it is shown.
    void resolveMicrophoneIndicator(const QString &deviceName, talvenor::AudioInputRouteSource source);
    // The capture let go of its microphone: the indicator names none.
    void clearMicrophoneIndicator();
    // A capture ended: a hint says so unless its take was kept, which shows the processing of the
    // take in front if that is due.
    void presentCaptureEnded(talvenor::CaptureEnd end);
    // A press started no capture: a hint says why.
    void presentStartRefused(talvenor::StartRefusal reason);
    // The history could not store a take, which it holds for later: a hint says where (on disk,
    // or in memory until it can be saved) and, for one in memory, why.
    void presentTakeKeptForLater(talvenor::HeldTakeKeeping keeping, talvenor::HeldTakeCause cause);
    // A take's row was saved without its recording: a hint says so.
    void presentAudioNotKept();
    // A capture was given up or left no take: the capsule goes.
    void presentCaptureLeftNothing();
    // A reply took the result panel, and later the user closed it there: the capsule goes
    // either time, the reply being the panel's alone.
    void presentReplyStarted();
    void presentReplyClosed();
    // The user opened the history: the capsule makes way for it.
    void presentHistoryOpened();
    // A press put away the result on the panel to record anew: that result's capsule goes with it.
    void presentShownResultLeft();

    // What the user does on the capsule.
    void cancel();
    void retry();
    void openCompleted();
    void openPending();
    // The capsule ended a hint, completed or failed look by itself, its time run out.
    void endTransientLook();

Q_SIGNALS:
    void lookChanged(const talvenor::CapsuleLook &look);
    // The failed capsule's retry was tapped.
    void retryRequested(const talvenor::QueuedRecordingSession &session);
    // The transcribing capsule's cancel was tapped.
    void cancelRequested();
    // The completed capsule of a delivered text was tapped.
    void completedOpened();
    // The pending-results capsule was tapped.
    void pendingResultsOpened();
    // The count of waiting results is on the capsule (a transient look did not hold it back).
    void pendingResultsShown();
    // A hint, completed or failed capsule went by itself: results that waited for it may show.
    void transientLookEnded();

private:
    // Hides again after `seconds` unless `persistent` (it then stays until replaced).
    void showHint(const QString &message, double seconds, bool persistent);
    // The session being processed, `duration` seconds long; its tap cancels the whole queue.
    void showTranscribingFor(double duration);
    // The transcribing capsule of a session whose text was typed while the user spoke.
    void showLiveFinishing();
    // The first piece of the processed session's streamed answer arrived: the progress leaves
    // its waiting phase.
    void beginStreamingProgress();
    // A piece of that answer arrived.
    void advanceStreamingProgress();
    // The processing of the shown session ended: the progress stops, full.
    void finishProgress();
    // The completed look, full progress, with an optional message; with `opensResult` its tap
    // announces `completedOpened`. Hides by itself.
    void showCompleted(std::optional<QString> message, bool opensResult);
    // The failed look with the message (the look's own text when none); its tap retries once.
    void showFailed(std::optional<QString> message);
    // The count of `count` waiting results, unless a hint, completed or failed capsule keeps its
    // time (its end asks again); answers whether it is shown. Its tap announces
    // `pendingResultsOpened`.
    bool showPendingResults(int count);
    void hide();
    // The processing of the take `sessionID` began (rotating the waiting messages when it waits
    // on the language model), or reached a stage.
    void beginProcessingWait(const QUuid &sessionID, bool waitsOnLanguageModel);
    void updateWaitStage(QualityWaitStage stage, const QUuid &sessionID);
    void presentOutcome(const DictationRunOutcome &outcome);
    // What the transcribing capsule of `sessionID` waits for: a pipeline stage, or a waiting
    // message by its key (one of the two, or neither for the plain transcribing text). Only the
    // first take to report after the look was shown owns its waiting text.
    void updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                           std::optional<QString> messageKey);
    // The processed session's text was already recognised piece by piece while the user spoke:
    // the progress moves on at the streaming pace from where it stands.
    void switchProgressToStreaming();
    void showRecording(bool whisperMode);
    // A new look on the capsule: the payload of the one before is not kept.
    void showLook(CapsuleLook look);
    void setLook(const CapsuleLook &look);

    // The results that wait to be opened were counted: `count` of them, none once opened.
    void countWaitingResults(int count);

    bool isActive(const QUuid &sessionID) const;
    bool isCaptureInProgress() const;
    void showTranscribingIfDue();
    void markStreamingStarted(const QUuid &sessionID);
    void refreshWaitMessage();
    void scheduleWaitRotation(const QUuid &sessionID);
    void endProcessingWait();
    void endLiveFinishing();

    Dependencies m_dependencies;
    const DictationStatus *m_dictation = nullptr;

    CapsuleLook m_look;
    int m_presentations = 0;
    // What the next recording look shows of the microphone, as the capture prepared it.
    bool m_showsMicrophoneIndicator = false;
    std::optional<RecordingMicrophoneIndicatorState> m_microphoneIndicator;
    int m_queueCount = 0;
    // The take the failed capsule's retry sends again.
    std::optional<QueuedRecordingSession> m_retry;

    // The take in front as presented, from the queue's hand-over to the end of its processing.
    std::optional<QueuedRecordingSession> m_activeSession;
    std::optional<QUuid> m_visibleTranscribingSessionID;
    bool m_activeProcessingHasStreamingStarted = false;
    // The live-finishing capsule shown for a session typed live, until that session ends: it
    // completes and goes then, unless another look replaced it meanwhile.
    struct LiveFinishing {
        QUuid sessionID;
        int presentation = 0;
    };
    std::optional<LiveFinishing> m_liveFinishing;

    // Waiting messages of the take in front.
    bool m_activeProcessingAIWait = false;
    quint64 m_activeProcessingWaitSeed = 0;
    std::optional<QualityWaitStage> m_activeProcessingWaitTerminalStage;
    std::unique_ptr<ClockTimer> m_waitRotationTimer;
    QUuid m_waitRotationSessionID;
};

} // namespace talvenor
