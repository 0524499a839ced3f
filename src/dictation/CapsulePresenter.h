#pragma once

#include "session/CapsuleLook.h"
#include "session/QualityWaitStage.h"
#include "session/QueuedRecordingSession.h"
#include "session/RecordingCapsule.h"

#include <QObject>
#include <QRandomGenerator>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class Clock;
class ClockTimer;
class Dictation;
class DictationRun;
struct DictationRunOutcome;

// What the user sees of the dictation on the capsule, as one look: the recording, the
// processing of the take in front with its progress and waiting messages, the outcome of each
// take, the hints and the count of waiting results. Everything that shows something on the
// capsule goes through here; each change is passed on to the capsule on screen and published
// as `look`. What the user does on the capsule (cancel, retry, open the completed text, open the
// waiting results) comes back through its slots and is announced. A look the capsule ends by
// itself (a hint's or a completed capsule's time running out) stays published until the next
// one. Main thread only.
class CapsulePresenter final : public QObject, public RecordingCapsule {
    Q_OBJECT
    Q_PROPERTY(talvenor::CapsuleLook look READ look NOTIFY lookChanged)
public:
    struct Dependencies {
        // The capsule on screen.
        RecordingCapsule &view;
        Clock &clock;
        // Seconds since boot, as a take's release is noted: the clock of the waiting messages.
        std::function<double()> uptimeSeconds;
        // The seed of a take's waiting-message order.
        std::function<quint64()> drawWaitSeed = [] { return QRandomGenerator::system()->generate64(); };
    };

    explicit CapsulePresenter(Dependencies dependencies, QObject *parent = nullptr);
    ~CapsulePresenter() override;

    const CapsuleLook &look() const { return m_look; }

    // The dictation whose takes are shown; none (the default) records nothing, so no take is due.
    void follow(const Dictation *dictation);

    // RecordingCapsule.
    void showHint(const QString &message, double seconds, bool persistent) override;
    void prepareRecording(std::optional<RecordingMicrophoneIndicatorState> indicator, bool showsIndicator) override;
    void resolveMicrophoneIndicator(const QString &deviceName, AudioInputRouteSource source) override;
    void clearMicrophoneIndicator() override;
    void showRecording(bool whisperMode) override;
    void showTranscribing(double duration, std::function<void()> cancel) override;
    int showLiveFinishing(std::function<void()> cancel) override;
    void endTranscribing(int presentation) override;
    void updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                           std::optional<QString> messageKey) override;
    void beginStreamingProgress() override;
    void advanceStreamingProgress() override;
    void switchProgressToStreaming() override;
    void finishProgress() override;
    void showCompleted(std::optional<QString> message, std::function<void()> onTap) override;
    void showFailed(std::optional<QString> message, std::function<void()> retry) override;
    void showPendingResults(int count, std::function<void()> open) override;
    bool hasTransientFeedback() const override;
    void hide() override;
    void setQueueCount(int count) override;
    void setWaveformLevel(float level, MonotonicTime capturedAt) override;
    std::function<void(std::span<const float>)> waveformSampleSink() override;

    // The count of `count` waiting results, unless a hint, completed or failed capsule keeps its
    // time; answers whether it is shown. Its tap announces `pendingResultsOpened`.
    bool showPendingResults(int count);

    // The take in front: the queue handed it over, its processing began (rotating the waiting
    // messages when it waits on the language model), reached a stage, or ended.
    void takeSession(const QueuedRecordingSession &session);
    void showTranscribing();
    void beginProcessingWait(const QUuid &sessionID, bool waitsOnLanguageModel);
    void updateWaitStage(QualityWaitStage stage, const QUuid &sessionID);
    void endProcessing(const QUuid &sessionID);
    // Listens to the reports of `run`: its waiting stages, its streaming, its outcome and its end.
    void presentRun(DictationRun &run);
    void presentOutcome(const DictationRunOutcome &outcome);
    // The queue was cancelled: the capsule goes.
    void dropEverything();

    // The take in front as presented, from the queue's hand-over to the end of its processing.
    const std::optional<QueuedRecordingSession> &activeProcessingSession() const { return m_activeSession; }
    bool activeProcessingAIWait() const { return m_activeProcessingAIWait; }
    const std::optional<QUuid> &visibleTranscribingSessionID() const { return m_visibleTranscribingSessionID; }

public Q_SLOTS:
    // What the user does on the capsule.
    void cancel();
    void retry();
    void openCompleted();
    void openPending();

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

private:
    // A new look on the capsule: the payload of the one before is not kept.
    void showLook(CapsuleLook look);
    void setLook(const CapsuleLook &look);

    bool isActive(const QUuid &sessionID) const;
    bool isCaptureInProgress() const;
    void showTranscribingIfDue();
    void markStreamingStarted(const QUuid &sessionID);
    void refreshWaitMessage();
    void scheduleWaitRotation(const QUuid &sessionID);
    void endProcessingWait();

    Dependencies m_dependencies;
    const Dictation *m_dictation = nullptr;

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
    // The live-finishing capsule shown for a session typed live, until that session ends: the
    // look's number and the capsule's own, which endTranscribing names.
    struct LiveFinishing {
        QUuid sessionID;
        int presentation = 0;
        int capsuleGeneration = -1;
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
