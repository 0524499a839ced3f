/*
 * Assembles the dictation chain from the caller's services: segmentation and capture preparation,
 * text processors, presenters, final delivery, outcome, the processing of queued takes, and last
 * the Dictation that drives them. Parts refer to each other by reference, raw pointer or callback,
 * so the order in which they are made, and the matching member order in the class, keeps each one
 * alive for those that use it. A take is prepared through the capture preparation, processed by
 * QueuedSessionProcessing, and handed from there to delivery and outcome. Without a microphone the
 * presenters and processors are still made, but a refusing coordinator stands in for the
 * Dictation.
 */
#include "dictation/assembly/DictationRoad.h"

#include "context/EnhancementSystemPrompt.h"
#include "core/DebugLogger.h"
#include "core/LanguageManager.h"
#include "dictation/assembly/CloudServices.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/capture/DictationCapturePreparation.h"
#include "dictation/capture/DictationController.h"
#include "dictation/presentation/CapsulePresenter.h"
#include "dictation/presentation/ResultPresenter.h"
#include "dictation/processing/AccelerationSessionRegistry.h"
#include "dictation/processing/FinalTextDelivery.h"
#include "dictation/processing/ProcessedSessionOutcome.h"
#include "dictation/processing/SessionProcessingState.h"
#include "dictation/take/DictationRun.h"
#include "postprocess/ReplyAssistantService.h"
#include "postprocess/TranscriptionEnhancementProcessor.h"
#include "postprocess/VoiceCommandPostProcessor.h"
#include "platform/MotionPreferences.h"
#include "prompts/PromptStore.h"
#include "providers/ManagedEntitlementStore.h"
#include "session/RecordingCaptureSource.h"
#include "session/UnavailableRecordingSessionCoordinator.h"
#include "transports/FunASRVocabularyStore.h"

namespace talvenor {

DictationRoad::DictationRoad(Services services)
    : m_services(std::move(services))
{
    // Refers to the member, not to the parameter, which has been moved from. Pointers taken from
    // it below, such as the one to the history, stay valid as long as the road does.
    Services &s = m_services;

    CloudServices &cloud = s.cloud;
    MultimodalService &service = cloud.service();
    // Built in the body because it combines the caller's segmentation with the road's clock and
    // the cloud's realtime sessions. The capture preparation below receives it, so it must be
    // filled first.
    m_segmentation.emplace(AccelerationSession::Environment{.scheduler = s.segmentation.scheduler,
                                                            .clock = s.clock,
                                                            .logger = s.segmentation.logger,
                                                            .createDetector = s.segmentation.createDetector,
                                                            .workerThreadName = s.segmentation.workerThreadName,
                                                            .realtime = cloud.realtime()});

    // Read at each take, so the typing of a take follows the setting as it stands then.
    const auto isReduceMotionEnabled = [&motion = s.motion] { return motion.reduceMotion(); };
    // Plain pointers for the callbacks below, which ask the stores at each call. A changed prompt
    // setting, glossary or entitlement therefore counts from the next question on, without
    // rebuilding any part.
    PromptStore *prompts = &s.prompts;
    ManagedEntitlementStore *entitlements = &cloud.entitlements();
    FunASRVocabularyStore *vocabulary = &cloud.vocabulary();
    // Shared by three users: the capture preparation, the processing of queued takes and the
    // reply's scheduling, which finds a session here by its ID. It is made before them all and
    // outlasts them.
    m_accelerationSessions = std::make_unique<AccelerationSessionRegistry>();
    m_capturePreparation = std::make_unique<DictationCapturePreparation>(DictationCapturePreparation::Dependencies{
        .environment = *m_segmentation,
        .registry = *m_accelerationSessions,
        .accelerationSettings = s.accelerationSettings,
        .standardStore = s.standardStore,
        .interactionClock = s.interactionClock,
        .effectiveConfig = s.effectiveConfig,
        .isEnhancementEnabled = [prompts] { return prompts->config().aiEnhancementEnabled; },
        .glossaryTerms = [prompts] { return prompts->glossaryTermStrings(); },
        .entitlement = [entitlements] { return entitlements->entitlement(); },
        .syncRealtimeVocabulary = [vocabulary] { vocabulary->syncIfNeeded(); },
        .transcribe = AccelerationSession::transcribeWithService(service),
        .isReduceMotionEnabled = isReduceMotionEnabled,
        .log = s.log,
        .history = &s.history});
    // These three share the one cloud service with the transcription callback above. Only the
    // voice commands also take the configuration callback, which is copied because the capture
    // preparation has its own copy.
    m_voiceCommands = std::make_unique<VoiceCommandPostProcessor>(service, s.effectiveConfig);
    m_enhancer = std::make_unique<TranscriptionEnhancementProcessor>(service);
    m_replyService = std::make_unique<ReplyAssistantService>(service);

    // Everything the road shows goes through its two presenters. The result panel is there with
    // or without a microphone: a history row opens in it either way.
    RecordingCaptureSource *capture = s.capture;
    // The microphone may be null here, so the uptime callback tests the pointer at each call and
    // answers 0.0 without one. The outcome below is given the same fallback.
    m_capsulePresenter = std::make_unique<CapsulePresenter>(CapsulePresenter::Dependencies{
        .clock = s.clock,
        .uptimeSeconds = [capture] { return capture ? capture->uptimeSeconds() : 0.0; },
        .drawWaitSeed = s.drawWaitSeed,
        .localized = s.localized});
    m_resultPresenter = std::make_unique<ResultPresenter>(
        ResultPresenter::Dependencies{.resultPanel = s.resultPanel, .localized = s.localized});
    // Needs both presenters, so it cannot be part of the capsule's own dependencies above: the
    // result presenter did not exist yet.
    m_capsulePresenter->followResults(*m_resultPresenter);
    // The results that waited for a hint or a completed capsule are shown once it is gone.
    QObject::connect(m_capsulePresenter.get(), &CapsulePresenter::transientLookEnded, m_resultPresenter.get(),
                     &ResultPresenter::presentNextTextResult);

    // Gets the same reduce-motion callback as the capture preparation, so both follow one setting,
    // read when they ask for it.
    m_finalDelivery = std::make_unique<FinalTextDelivery>(FinalTextDelivery::Dependencies{
        .inserter = s.inserter, .clock = s.clock, .isReduceMotionEnabled = isReduceMotionEnabled, .log = s.log});
    m_outcome = std::make_unique<ProcessedSessionOutcome>(ProcessedSessionOutcome::Dependencies{
        .history = s.history,
        .recordUtterance = s.recordUtterance,
        .uptimeSeconds = [capture] { return capture ? capture->uptimeSeconds() : 0.0; },
        .localized = s.localized});

    // The callbacks below hold these raw pointers. Both objects belong to members declared before
    // m_processing, so they are destroyed after it.
    FinalTextDelivery *delivery = m_finalDelivery.get();
    ProcessedSessionOutcome *outcome = m_outcome.get();
    // Joins the earlier parts into the processing of one queued take. Delivery and outcome come in
    // as callbacks that pass their arguments on and return the result unchanged. The reply
    // assistant is looked up at each call because m_dictation is still null here; without a
    // microphone it stays null and the answer is a null assistant.
    m_processing = std::make_unique<QueuedSessionProcessing>(QueuedSessionProcessing::Dependencies{
        .service = service,
        .prompts = s.prompts,
        .entitlements = cloud.entitlements(),
        .accelerationSessions = *m_accelerationSessions,
        .voiceCommands = *m_voiceCommands,
        .enhancer = *m_enhancer,
        .sharedPreferences = s.sharedStore,
        .clock = s.clock,
        .scheduler = s.segmentation.scheduler,
        .buildEnhancementPrompt = s.buildEnhancementPrompt,
        .deliverFinalText =
            [delivery](QString text, QueuedRecordingSession session, bool noWritableTarget, bool failed,
                       DictationRun &run) {
                return delivery->deliverFinalText(std::move(text), std::move(session), noWritableTarget, failed, &run);
            },
        .concludeSession =
            [outcome](SessionProcessingState state, DictationRun &run, std::function<bool()> isCancelled) {
                return outcome->conclude(std::move(state), run, std::move(isCancelled));
            },
        .log = s.log,
        // The dictation, which owns the reply assistant, is made below and goes first.
        .replyAssistant = [this] { return m_dictation ? m_dictation->replyAssistant() : nullptr; }});

    // History recordings and waiting text results must still reach the result panel without a
    // microphone, so the coordinator gets the two connections that the Dictation otherwise makes
    // from its controller.
    if (!capture) {
        auto unavailable = std::make_unique<UnavailableRecordingSessionCoordinator>(s.log);
        QObject::connect(unavailable.get(), &UnavailableRecordingSessionCoordinator::historyRecordingPresented,
                         m_resultPresenter.get(), &ResultPresenter::presentHistoryRecording);
        QObject::connect(unavailable.get(), &UnavailableRecordingSessionCoordinator::textResultsMayBePresented,
                         m_resultPresenter.get(), &ResultPresenter::presentNextTextResult);
        // Moved only after the connections are made, since the member has the base type and the
        // signals are named through the derived one.
        m_unavailable = std::move(unavailable);
        // Leaves m_dictation null, which is how dictation(), controller() and
        // recordingCoordinator() tell that there is no microphone.
        return;
    }
    // Made last because it takes references to both presenters and the processing and a pointer to
    // the capture preparation. Its member is declared after theirs, so it goes first and can still
    // release the presenters in its destructor. The callbacks are copied, and the road's services
    // stay whole.
    m_dictation = std::make_unique<Dictation>(Dictation::Dependencies{
        .capture = *capture,
        .clock = s.clock,
        .capsule = *m_capsulePresenter,
        .results = *m_resultPresenter,
        .processor = *m_processing,
        .settings = s.settings,
        .refreshRequiredPermissions = s.refreshRequiredPermissions,
        .refreshMicrophoneGranted = s.refreshMicrophoneGranted,
        .isWhisperModeEnabled = s.isWhisperModeEnabled,
        .captureTarget = s.captureTarget,
        .log = s.log,
        .preparation = m_capturePreparation.get(),
        .liveInserter = &s.inserter,
        .reply = replyServices(*capture),
        .waveformSamples = s.waveformSamples,
        .history = &s.history});
}

// Defined here and not in the header, where most parts are only forward declared: unique_ptr needs
// the complete type to delete its object.
DictationRoad::~DictationRoad() = default;

// Answers nothing unless both the reader and the window capture are given; one alone is not
// enough. Dictation then makes no reply assistant. It is called while the constructor still runs,
// so the reply service and the registry must already exist.
std::optional<ReplyAssistant::Services> DictationRoad::replyServices(RecordingCaptureSource &capture) const
{
    const Services &s = m_services;
    if (!s.replyReader || !s.replyCapture)
        return std::nullopt;
    // Borrowed by the draft callback. The road owns the service and declares it before
    // m_dictation, so it outlives the reply assistant that calls it.
    ReplyAssistantService *service = m_replyService.get();
    return ReplyAssistant::Services{
        .reader = *s.replyReader,
        .capture = *s.replyCapture,
        .draft =
            [service](ReplyDraftContext evidence, ReplyRequest request, MultimodalConfig config, RequestContext context) {
                return service->draftReply(std::move(evidence), std::move(request), std::move(config), std::move(context));
            },
        .scheduling = [registry = m_accelerationSessions.get()](const QUuid &id) -> std::optional<PostprocessScheduling> {
            // Looked up by ID at each call, since a take may have no acceleration session; the
            // answer is then empty, not an error.
            AccelerationSession *acceleration = registry->find(id);
            if (!acceleration)
                return std::nullopt;
            // Scheduler and clock are handed over as pointers to those the session uses, so a
            // reply's work is scheduled under the same session ID and configuration as its take.
            return PostprocessScheduling{.scheduler = &acceleration->scheduler(),
                                         .clock = &acceleration->clock(),
                                         .sessionId = acceleration->id(),
                                         .configuration = acceleration->configuration()};
        },
        .uptimeSeconds = [&capture] { return capture.uptimeSeconds(); },
        // This desktop asks no permission for pictures of other windows, so it has no page for
        // one: a retry after a refused picture drafts again.
        .openScreenCaptureSettings = {}};
}

DictationController *DictationRoad::controller() const
{
    return m_dictation ? &m_dictation->controller() : nullptr;
}

// The constructor sets exactly one of m_dictation and m_unavailable, so there is a coordinator to
// return in either case. The reference belongs to the road and must not be kept beyond it.
RecordingSessionCoordinator &DictationRoad::recordingCoordinator() const
{
    if (m_dictation)
        return m_dictation->controller();
    return *m_unavailable;
}

} // namespace talvenor
