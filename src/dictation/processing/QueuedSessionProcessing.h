#pragma once

#include "context/EnhancementPromptInputs.h"
#include "dictation/processing/FinalDeliveryOutcome.h"
#include "dictation/processing/QueuedSessionProcessor.h"
#include "session/QueuedRecordingSession.h"
#include "transports/RequestContext.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class AccelerationScheduler;
class AccelerationSession;
class AccelerationSessionRegistry;
class Clock;
class DictationRun;
class ManagedEntitlementStore;
class MultimodalService;
class PreferenceStore;
class PromptStore;
class ReplyCommandHandler;
class TranscriptionEnhancementProcessor;
class VoiceCommandPostProcessor;
struct SessionProcessingState;

// The processing of the dictation queue: carries one queued session from its head to its end.
// It chooses how the session is transcribed and enhanced, prepares the enhancement prompt and
// the waiting capsule, waits for the focused field's capture, gets the transcript, runs the
// post-processing, hands the final text to delivery and the outcome step, and then ends the
// session (its segmentation session closed, its run finished). What it does is reported through
// the session's run; what it reads of the dictation around it comes with the run.
// A cancel is looked at after each wait, never acted on in the middle of one: the session is
// ended without delivery or history. Main thread.
class QueuedSessionProcessing final : public QObject, public QueuedSessionProcessor {
    Q_OBJECT
public:
    // The context memory's builder of the enhancement system prompt; empty: the prompt without
    // remembered context.
    using BuildEnhancementPrompt = std::function<QString(const EnhancementPromptInputs &inputs)>;
    // Writes the final text where the session says; a failed one writes nothing. The inserting
    // stage is reported through `run`.
    using DeliverFinalText = std::function<QCoro::Task<FinalDeliveryOutcome>(
        QString text, QueuedRecordingSession session, bool noWritableTarget, bool failed, DictationRun &run)>;
    // Records the delivered session in history and decides what the user sees next;
    // `isCancelled` tells whether the processing was cancelled meanwhile; what the user is to
    // see is reported through `run`. The session is ended right after it returns.
    using ConcludeSession = std::function<QCoro::Task<>(SessionProcessingState state, DictationRun &run,
                                                        std::function<bool()> isCancelled)>;

    struct Dependencies {
        MultimodalService &service;
        PromptStore &prompts;
        ManagedEntitlementStore &entitlements;
        AccelerationSessionRegistry &accelerationSessions;
        VoiceCommandPostProcessor &voiceCommands;
        TranscriptionEnhancementProcessor &enhancer;
        const PreferenceStore &sharedPreferences; // the stored trigger phrases
        Clock &clock;
        // Paused by a rate-limited speech request, and waited out before it is asked again.
        AccelerationScheduler &scheduler;
        BuildEnhancementPrompt buildEnhancementPrompt;
        DeliverFinalText deliverFinalText;
        ConcludeSession concludeSession; // may be empty
        std::function<void(const QString &)> log;
        // Carries out a spoken reply command; null (or empty): it is delivered as plain dictation.
        std::function<ReplyCommandHandler *()> replyAssistant = {};
    };

    // Every collaborator must outlive this object.
    explicit QueuedSessionProcessing(Dependencies dependencies, QObject *parent = nullptr);
    ~QueuedSessionProcessing() override;

    void process(std::shared_ptr<DictationRun> run, std::function<void()> finished) override;
    void cancel() override;

    // The session of `run` from start to end. Returns at once, changing nothing, when
    // `cancellation` is already cancelled; otherwise returns once the session has been ended.
    QCoro::Task<> processQueuedRecording(std::shared_ptr<DictationRun> run, std::shared_ptr<CancellationFlag> cancellation);
    // Ends the session's presence: its segmentation session is closed and let go (the managed
    // allowance is read again once the last managed one is gone), and its run finishes.
    void finishQueuedSession(DictationRun &run, AccelerationSession *acceleration);

private:
    QCoro::Task<> runToEnd(std::shared_ptr<DictationRun> run, std::shared_ptr<CancellationFlag> cancellation,
                           std::function<void()> finished);
    void prepare(SessionProcessingState &state);
    AccelerationSession *registeredAcceleration(const QueuedRecordingSession &session) const;

    Dependencies m_dependencies;
    std::shared_ptr<CancellationFlag> m_cancellation; // of the session in processing
};

} // namespace talvenor
