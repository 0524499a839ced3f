/*
 * Carries one queued recording from captured audio to delivered text in a single coroutine: wait
 * for the focused field's capture, build the prompt, get a transcript, postprocess it, deliver it,
 * conclude and clean up. A SessionProcessingState collects the results as the steps go. One
 * CancellationFlag, shared by the current run and the requests it makes, is how a newer session or
 * the destructor stops the work. Since this object or a segmentation session may go away during a
 * wait, the coroutine checks for both again after it resumes.
 */
#include "dictation/processing/QueuedSessionProcessing.h"

#include "context/EnhancementSystemPrompt.h"
#include "dictation/processing/AccelerationSessionRegistry.h"
#include "dictation/processing/NumeralNormalizationStep.h"
#include "dictation/processing/QueuedSpeechRequest.h"
#include "dictation/processing/SessionPostprocessing.h"
#include "dictation/processing/SessionPreparation.h"
#include "dictation/processing/SessionProcessingState.h"
#include "dictation/processing/TranscriptionModeChoice.h"
#include "dictation/take/DictationRun.h"
#include "dictation/take/DictationStatus.h"
#include "dictation/take/SessionModelConfiguration.h"
#include "insertion/TextInsertionTarget.h"
#include "postprocess/FinalEnhancementGate.h"
#include "prompts/PromptStore.h"
#include "providers/ManagedEntitlementStore.h"
#include "segmentation/AccelerationSession.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "transports/AsyncWakeup.h"

#include <QPointer>
#include <QTimer>

namespace talvenor {

namespace {

// Returns once the focused field's capture started with the recording has ended, or the
// processing was cancelled.
QCoro::Task<> waitForTargetCapture(std::shared_ptr<TextInsertionTarget> target,
                                   std::shared_ptr<CancellationFlag> cancellation)
{
    // No target, or one whose capture has already settled, costs no wait.
    if (!target || !target->isCapturePending())
        co_return;
    AsyncWakeup wakeup;
    QObject::connect(target.get(), &TextInsertionTarget::captureSettled, &wakeup, [&wakeup] { wakeup.wake(); });
    QObject::connect(cancellation.get(), &CancellationFlag::cancelled, &wakeup, [&wakeup] { wakeup.wake(); });
    // A wake does not say which signal caused it, so both conditions are tested again each time.
    // The caller has to check for cancellation itself, because the return looks the same either
    // way.
    while (target->isCapturePending() && !cancellation->isCancelled())
        co_await wakeup.wait();
}

} // namespace

QueuedSessionProcessing::QueuedSessionProcessing(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

QueuedSessionProcessing::~QueuedSessionProcessing()
{
    // A coroutine still suspended outlives this object; the flag stops its requests, and its
    // guarded pointer keeps it from touching members when it resumes.
    cancel();
}

// Starts the session and returns at its first suspension. A session abandoned while its processing
// is under way does not call finished, so the caller hears only from the one that replaced it.
void QueuedSessionProcessing::process(std::shared_ptr<DictationRun> run, std::function<void()> finished)
{
    cancel(); // one session at a time: one still running is abandoned
    auto cancellation = std::make_shared<CancellationFlag>();
    m_cancellation = cancellation;
    runToEnd(std::move(run), std::move(cancellation), std::move(finished));
}

void QueuedSessionProcessing::cancel()
{
    // The member is emptied before the flag is raised, so a slot that reaches cancel() again finds
    // nothing left to do.
    if (auto cancellation = std::exchange(m_cancellation, nullptr))
        cancellation->cancel();
}

QCoro::Task<> QueuedSessionProcessing::runToEnd(std::shared_ptr<DictationRun> run,
                                                std::shared_ptr<CancellationFlag> cancellation,
                                                std::function<void()> finished)
{
    QPointer<QueuedSessionProcessing> self(this);
    // Every awaited call is a named task: GCC 12 destroys the temporaries of a co_await
    // expression twice.
    QCoro::Task<> processing = processQueuedRecording(std::move(run), cancellation);
    co_await std::move(processing);
    // The pointer is tested first, since everything below uses members.
    if (!self || cancellation->isCancelled())
        co_return;
    // Only this run's own flag is cleared; one that belongs to a newer process() call stays.
    if (m_cancellation == cancellation)
        m_cancellation.reset();
    // Always later, even when the session ended without waiting on anything.
    QTimer::singleShot(0, this, [cancellation, finished = std::move(finished)] {
        if (!cancellation->isCancelled())
            finished();
    });
}

// Gives null when the session has no segmentation or its entry has left the registry. The pointer
// is not owned, so it is looked up again after a wait instead of being kept across it.
AccelerationSession *QueuedSessionProcessing::registeredAcceleration(const QueuedRecordingSession &session) const
{
    return session.accelerationID ? m_dependencies.accelerationSessions.find(*session.accelerationID) : nullptr;
}

QCoro::Task<> QueuedSessionProcessing::processQueuedRecording(std::shared_ptr<DictationRun> run,
                                                              std::shared_ptr<CancellationFlag> cancellation)
{
    // A caller that passes no flag gets a private one, so the code below can use it without null
    // checks.
    if (!cancellation)
        cancellation = std::make_shared<CancellationFlag>();
    if (cancellation->isCancelled())
        co_return;
    const Dependencies &deps = m_dependencies;
    // Tested after each co_await below, before anything else: deps refers to a member and would
    // dangle once this object is gone.
    QPointer<QueuedSessionProcessing> self(this);
    // The run owns the take (and its audio) and lives as long as this frame.
    const QueuedRecordingSession &session = run->session();
    if (session.accelerationID) {
        // Whatever the processing waits on when it is cancelled, the segmentation session stops
        // asking the provider at once; it is let go when the session ends below.
        QObject::connect(cancellation.get(), &CancellationFlag::cancelled, this,
                         [this, id = *session.accelerationID] {
                             // The slot holds the id and not the pointer, because the session may
                             // have left the registry by the time the flag is raised.
                             if (AccelerationSession *acceleration = m_dependencies.accelerationSessions.find(id))
                                 acceleration->cancel();
                         });
    }
    const RequestContext context{std::nullopt, cancellation};
    // Stops the run: the session's processing was cancelled.
    const auto isStopped = [&] { return cancellation->isCancelled(); };

    SessionProcessingState state;
    // This is a copy. prepare() may drop the insertion target from it, while the run's own session
    // keeps its target.
    state.session = session;
    state.configuration = SessionModelConfiguration::of(session);
    state.acceleration = registeredAcceleration(session);
    state.enhancementEnabled = deps.prompts.config().aiEnhancementEnabled;
    state.languageProcessing = state.configuration.hasUsableLanguageModel();
    // The choice reads the enhancement switch and the configuration, so both are set before it.
    state.mode = chooseTranscriptionProcessingMode(state.enhancementEnabled, state.configuration,
                                                   deps.entitlements.entitlement());
    state.historyMode = state.mode;

    run->beginWait(state.enhancementEnabled && sessionPreparation::modeUsesEnhancementPrompt(state.mode));
    deps.log(QStringLiteral("[App] Processing queued recording ") + session.id.toString(QUuid::WithoutBraces));

    QCoro::Task<> targetCapture = waitForTargetCapture(session.insertionTarget, cancellation);
    co_await std::move(targetCapture);
    if (!self)
        co_return;
    // The wait also ends on cancellation, and the session must still be finished then, or the run
    // and its registry entry would stay open.
    if (isStopped()) {
        finishQueuedSession(*run, registeredAcceleration(session));
        co_return;
    }

    // Runs only after the capture has settled, since it reads the target's outcome, context and
    // element.
    prepare(state);
    QueuedSpeechRequest request({.service = deps.service, .scheduler = deps.scheduler, .log = deps.log});
    std::optional<QCoro::Task<SpeechRequestOutcome>> requesting;
    QString liveText;
    std::int64_t liveSamples = 0;
    if (state.acceleration) {
        // Live typing writes what it is going to write first; its text is then reused.
        if (const std::shared_ptr<LiveTranscriptionDeliveryState> live = session.liveDelivery) {
            // The local shared pointer keeps the live state alive through this wait. Reading the
            // recognised text any earlier could miss what the task still adds.
            if (live->deliveryTask->isRunning()) {
                QCoro::Task<> liveDelivery = live->deliveryTask->finished();
                co_await std::move(liveDelivery);
                if (!self)
                    co_return;
            }
            liveText = live->recognizedText;
            liveSamples = live->recognizedSamples;
        }
        // If the segmentation session left the registry while live typing finished, this becomes
        // null and the whole recording is transcribed in one request below, without the live text.
        state.acceleration = registeredAcceleration(session);
    }
    if (state.acceleration) {
        requesting.emplace(request.collectSegmentedTranscript(*state.acceleration, session.audio, liveText,
                                                              liveSamples, cancellation));
    } else {
        requesting.emplace(request.transcribeRecording(session.audio, state.mode, state.prompt, state.glossary,
                                                       state.configuration, run.get(), context));
    }
    SpeechRequestOutcome outcome = co_await std::move(*requesting);
    if (!self)
        co_return;
    state.acceleration = registeredAcceleration(session);
    if (isStopped()) {
        finishQueuedSession(*run, state.acceleration);
        co_return;
    }

    const NumeralNormalizationStep numerals(deps.clock, deps.log);
    const SessionPostprocessing postprocessing({deps.service, deps.voiceCommands, deps.enhancer,
                                                deps.sharedPreferences, run.get(), run->status().settings(),
                                                numerals, deps.log, deps.replyAssistant});
    QCoro::Task<std::optional<QString>> postprocessed = postprocessing.run(state, std::move(outcome), context);
    const std::optional<QString> finalText = co_await std::move(postprocessed);
    if (!self)
        co_return;
    state.acceleration = registeredAcceleration(session);
    // Only a missing text ends the session here. An empty one is still a result: it goes on to
    // delivery and is judged when the session is concluded.
    if (!finalText || isStopped()) {
        finishQueuedSession(*run, state.acceleration);
        co_return;
    }

    state.finalText = *finalText;
    // Delivery gets the session copy, so a target dropped in prepare() is not offered to it.
    QCoro::Task<FinalDeliveryOutcome> delivering = deps.deliverFinalText(
        state.finalText, state.session, state.noWritableTarget, state.failed, *run);
    const FinalDeliveryOutcome delivered = co_await std::move(delivering);
    if (!self)
        co_return;
    // Cancellation is not tested at this point, because the text may already be in the user's
    // field. The outcome is recorded, and the concluding step receives the flag to decide what is
    // still due.
    state.deliveryResult = delivered.result;
    state.replacesInsertion = delivered.replacesInsertion;
    state.acceleration = registeredAcceleration(session);
    if (deps.concludeSession) {
        QCoro::Task<> concluding =
            deps.concludeSession(state, *run, [cancellation] { return cancellation->isCancelled(); });
        co_await std::move(concluding);
        if (!self)
            co_return;
        state.acceleration = registeredAcceleration(session);
    }
    finishQueuedSession(*run, state.acceleration);
}

// Fills in what the speech request and the later steps read from the state. It does not suspend,
// so the preferences and the target are read at one moment.
void QueuedSessionProcessing::prepare(SessionProcessingState &state)
{
    const Dependencies &deps = m_dependencies;
    // Read before the target may be dropped just below; afterwards the reason for a missing target
    // would be lost.
    if (state.session.insertionTarget)
        state.captureOutcome = state.session.insertionTarget->captureOutcome;
    // A target its capture gave up on as nothing to capture (an application without an
    // accessibility tree) stands for no target.
    if (state.session.insertionTarget && state.session.insertionTarget->isCancelled())
        state.session.insertionTarget.reset();
    const QueuedRecordingSession &session = state.session;
    const std::shared_ptr<TextInsertionTarget> &target = session.insertionTarget;
    // The target's own context is complete once its capture settled (the window's title is read
    // there); the session's copy may have been taken before.
    state.sourceContext = target ? std::optional(target->sourceContext) : session.sourceContext;
    state.delivery = session.delivery;
    // A session meant for the result panel counts as having no writable target even when a field
    // was captured, as does a target without an element.
    state.noWritableTarget = !target || state.delivery == RecordingSessionDelivery::resultPanel || !target->element;

    EnhancementPromptInputs inputs;
    // With enhancement off, the base instruction and the application's prompt stay unset, while
    // the context and glossary are still filled in. The glossary is also sent with an unsegmented
    // speech request.
    if (state.enhancementEnabled) {
        inputs.baseInstruction = deps.prompts.activeBaseInstruction().value_or(QString());
        inputs.appPrompt = deps.prompts.appPrompt(state.sourceContext ? state.sourceContext->bundleID : std::nullopt);
    }
    if (state.sourceContext)
        inputs.realtimeContext = RealtimeContext::from(*state.sourceContext);
    state.glossary = deps.prompts.glossaryTermStrings();
    inputs.glossaryTerms = state.glossary;
    const sessionPreparation::PreparedPrompt prepared = sessionPreparation::prepareEnhancementPrompt(
        state.mode, session.duration, state.configuration,
        [&](ContextLevel level) {
            // The level is chosen by prepareEnhancementPrompt and arrives through this callback,
            // so the inputs are completed here, just before the prompt is built from them.
            inputs.contextLevel = level;
            return deps.buildEnhancementPrompt ? deps.buildEnhancementPrompt(inputs)
                                               : enhancementSystemPrompt::build(inputs);
        },
        deps.log);
    state.contextLevel = prepared.contextLevel;
    state.prompt = prepared.prompt;
    state.gate = std::make_shared<FinalEnhancementGate>(session.id, sessionPreparation::languageModelId(state.configuration),
                                                        deps.log, deps.clock);
}

// Ends the run on the finished, failed and cancelled paths alike, once the capture wait is over.
// The run is finished even without a segmentation session.
void QueuedSessionProcessing::finishQueuedSession(DictationRun &run, AccelerationSession *acceleration)
{
    const QueuedRecordingSession &session = run.session();
    run.finish();
    if (!acceleration)
        return;
    // Closed while still registered, since the pointer is not used once its entry is removed.
    // ProcessedSessionOutcome::conclude closes the session too but leaves it registered, so
    // close() can be reached twice.
    acceleration->close();
    AccelerationSessionRegistry &registry = m_dependencies.accelerationSessions;
    registry.remove(acceleration->id());
    // With two sessions registered, finishing the first leaves one behind and asks for nothing;
    // finishing the second empties the registry and triggers the refresh if its route is
    // defaultBFF. A recording without segmentation has returned above and does not get this far.
    if (registry.isEmpty() &&
        SessionModelConfiguration::of(session).transcriptionRoute == TranscriptionRoute::defaultBFF) {
        // The allowance is read again once managed work has ended; nothing waits for it.
        QTimer::singleShot(0, &m_dependencies.entitlements,
                           [entitlements = &m_dependencies.entitlements] { entitlements->refresh(); });
    }
}

} // namespace talvenor
