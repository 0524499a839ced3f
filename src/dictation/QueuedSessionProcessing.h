#pragma once

#include "context/EnhancementPromptInputs.h"
#include "dictation/FinalDeliveryOutcome.h"
#include "session/QueuedRecordingSession.h"
#include "session/QueuedSessionProcessor.h"
#include "transports/RequestContext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class AccelerationSession;
class AccelerationSessionRegistry;
class Clock;
class DictationSessionCoordinator;
class ManagedEntitlementStore;
class MultimodalService;
class PreferenceStore;
class PromptStore;
class RecordingCapsule;
class TranscriptionEnhancementProcessor;
class VoiceCommandPostProcessor;
struct SessionProcessingState;

// The processing of the dictation queue: carries one queued session from its head to its end.
// It chooses how the session is transcribed and enhanced, prepares the enhancement prompt and
// the waiting capsule, waits for the focused field's capture, gets the transcript, runs the
// post-processing, hands the final text to delivery and the outcome step, and then ends the
// session (its segmentation session closed, the coordinator's presentation of it cleared).
// A cancel is looked at after each wait, never acted on in the middle of one: the session is
// ended without delivery or history. Main thread.
class QueuedSessionProcessing final : public QObject, public QueuedSessionProcessor {
    Q_OBJECT
public:
    // The context memory's builder of the enhancement system prompt; empty: the prompt without
    // remembered context.
    using BuildEnhancementPrompt = std::function<QString(const EnhancementPromptInputs &inputs)>;
    // Writes the final text where the session says. `segmented`: the session has a segmentation
    // session (a failed one then writes nothing).
    using DeliverFinalText = std::function<QCoro::Task<FinalDeliveryOutcome>(
        QString text, QueuedRecordingSession session, bool noWritableTarget, bool failed, bool segmented)>;
    // Records the delivered session in history and decides what the user sees next;
    // `isCancelled` tells whether the processing was cancelled meanwhile. The session is ended
    // right after it returns.
    using ConcludeSession =
        std::function<QCoro::Task<>(SessionProcessingState state, std::function<bool()> isCancelled)>;

    struct Dependencies {
        MultimodalService &service;
        RecordingCapsule &capsule;
        PromptStore &prompts;
        ManagedEntitlementStore &entitlements;
        AccelerationSessionRegistry &accelerationSessions;
        VoiceCommandPostProcessor &voiceCommands;
        TranscriptionEnhancementProcessor &enhancer;
        const PreferenceStore &sharedPreferences; // the stored trigger phrases
        Clock &clock;
        BuildEnhancementPrompt buildEnhancementPrompt;
        DeliverFinalText deliverFinalText;
        ConcludeSession concludeSession; // may be empty
        std::function<void(const QString &)> log;
    };

    // Every collaborator must outlive this object.
    explicit QueuedSessionProcessing(Dependencies dependencies, QObject *parent = nullptr);
    ~QueuedSessionProcessing() override;

    // The coordinator whose queue this processes; it is made after the processing, which it
    // takes in its construction. Without one a session ends at once.
    void setCoordinator(DictationSessionCoordinator *coordinator);

    void process(const QueuedRecordingSession &session, std::function<void()> finished) override;
    void cancel() override;

    // One session from start to end. Returns at once, changing nothing, when `cancellation` is
    // already cancelled; otherwise returns once the session has been ended.
    QCoro::Task<> processQueuedRecording(QueuedRecordingSession session, std::shared_ptr<CancellationFlag> cancellation);
    // Ends the session's presence: the waiting messages stop, its segmentation session is closed
    // and let go (the managed allowance is read again once the last managed one is gone), and the
    // coordinator's fields of the active session are cleared when it is still the active one.
    void finishQueuedSession(const QueuedRecordingSession &session, AccelerationSession *acceleration);

private:
    QCoro::Task<> run(QueuedRecordingSession session, std::shared_ptr<CancellationFlag> cancellation,
                      std::function<void()> finished);
    void prepare(SessionProcessingState &state);
    AccelerationSession *registeredAcceleration(const QueuedRecordingSession &session) const;

    Dependencies m_dependencies;
    QPointer<DictationSessionCoordinator> m_coordinator;
    std::shared_ptr<CancellationFlag> m_cancellation; // of the session in processing
};

} // namespace talvenor
