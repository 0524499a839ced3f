/*
 * Turns the speech outcome of a session into the text to deliver. The outcome is copied into the
 * session state, an empty prompted answer is asked again as a plain request, and live typing
 * catches up before the transcript takes one branch: segmented post-processing, a reply, another
 * voice command, a separate enhancement, or none. A branch that yields text ends in the same tail,
 * which normalizes numerals; an empty optional means there is nothing to deliver, because a reply
 * took over or the processing was cancelled. The branches also leave their result flags in the
 * shared state, where the history step reads them.
 */
#include "dictation/processing/SessionPostprocessing.h"

#include "core/LanguageManager.h"
#include "dictation/processing/AcceleratedPostprocessing.h"
#include "dictation/processing/ReplyCommandHandler.h"
#include "dictation/processing/SessionPreparation.h"
#include "dictation/processing/SessionProcessingState.h"
#include "dictation/processing/VoiceCommandSwitches.h"
#include "dictation/take/DictationRun.h"
#include "insertion/TextInsertionTarget.h"
#include "postprocess/FinalEnhancementGate.h"
#include "postprocess/ReplyAssistantIntent.h"
#include "postprocess/TranscriptionEnhancementProcessor.h"
#include "postprocess/VoiceCommandPostProcessor.h"
#include "segmentation/AccelerationFallbackPolicy.h"
#include "segmentation/AccelerationSession.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "transports/MultimodalService.h"

namespace talvenor {

namespace {

const QString kVoiceCommandFailedKey = QStringLiteral("postprocess.error.failed");

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

SessionPostprocessing::SessionPostprocessing(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

QString SessionPostprocessing::unavailableBranchLine(const QString &branch)
{
    return QStringLiteral("[App] postprocess_branch=unavailable branch=") + branch +
           QStringLiteral(" reason=not_in_this_build delivered_as=plain_dictation");
}

// `state` and this object are both used again after the waits, so the caller must keep them alive
// until the task has ended.
QCoro::Task<std::optional<QString>> SessionPostprocessing::run(SessionProcessingState &state,
                                                                SpeechRequestOutcome outcome,
                                                                RequestContext context) const
{
    const Dependencies &deps = m_dependencies;
    // Tags are stripped before the transcript is tested for emptiness, so the fallback below
    // judges the text without them.
    state.transcript = MultimodalService::stripTranscriptionTags(outcome.text);
    state.failed = outcome.failed;
    state.error = std::move(outcome.error);
    state.transcriptMissing = outcome.transcriptMissing;
    state.emptyReason = std::move(outcome.emptyReason);
    state.historyMode = state.mode;

    const bool isPrompted = state.mode == RecordingProcessingMode::promptedMultimodal;
    // Every awaited call is a named task: GCC 12 destroys the temporaries of a co_await
    // expression twice.
    const bool isFallback = isPrompted && !state.failed && state.transcript.isEmpty();
    // Only a request that succeeded with no text is repeated; a failed one keeps its error. The
    // fallback rewrites `state`, including `failed`, so the conditions further down see the result
    // of the second request.
    if (isFallback) {
        QCoro::Task<> fallback = runInlineFallback(state, context);
        co_await std::move(fallback);
    } else if (isPrompted && !state.failed && !state.transcript.isEmpty()) {
        state.inlineEnhanced = true;
        deps.log(QStringLiteral("[App] enhancement=inline model=") +
                 state.configuration.speechRecognition.effectiveModelId());
    }

    const VoiceCommandSettings settings = VoiceCommandSettings::load(deps.sharedPreferences);
    const std::vector<VoiceCommandAction> enabled = voiceCommandSwitches::enabledVoiceCommands(
        deps.settings, state.languageProcessing, state.configuration.supportsVisionInput(),
        state.delivery == RecordingSessionDelivery::automatic);
    // Matching comes after the fallback, so a command that only the plain answer contains is still
    // found.
    const std::optional<VoiceCommandMatch> command = settings.matchCommand(state.transcript, enabled);
    if (command && deps.run)
        deps.run->reachStage(QualityWaitStage::processing);

    // Every branch but the enhancement and the segmented one keeps the inline bookkeeping.
    state.enhancementApplied = state.inlineEnhanced;
    QCoro::Task<> liveCatchUp = catchUpLiveTyping(state);
    co_await std::move(liveCatchUp);

    // The untouched transcript is the default. Paths that assign no branch text, such as a failed
    // segmented session or a reply without an assistant, deliver it through the tail.
    BranchText branch{state.transcript};
    const bool isTranslateOrExplain = command && command->action != VoiceCommandAction::reply;
    // A reply command from which no intent can be made sets neither `reply` nor
    // isTranslateOrExplain. Without segmentation it goes on to the enhancement or to the last
    // branch, and is logged there as unsupported_action.
    const std::optional<ReplyAssistantIntent> reply =
        command ? ReplyAssistantIntent::make(command->action, command->text) : std::nullopt;
    ReplyCommandHandler *assistant = deps.replyAssistant ? deps.replyAssistant() : nullptr;
    if (state.acceleration && (state.failed || state.transcriptMissing)) {
        // Nothing to post-process: the tail with what there is.
    } else if (state.acceleration) {
        // This branch stands before the command branches because it takes the matched command
        // along and handles a reply itself.
        QCoro::Task<std::optional<BranchText>> accelerating = runAccelerated(state, command, settings, context);
        std::optional<BranchText> accelerated = co_await std::move(accelerating);
        if (!accelerated)
            co_return std::nullopt;
        branch = std::move(*accelerated);
    } else if (reply && assistant) {
        QCoro::Task<> replying = runReplyAssistant(*assistant, state, *reply);
        co_await std::move(replying);
        co_return std::nullopt;
    } else if (reply) {
        deps.log(unavailableBranchLine(QStringLiteral("reply_assistant")));
    } else if (isTranslateOrExplain) {
        QCoro::Task<BranchText> commanding = runVoiceCommand(state, *command, settings, context);
        branch = co_await std::move(commanding);
    } else if (state.mode == RecordingProcessingMode::nativeASRWithLanguageEnhancement && !state.failed &&
               !isBlank(state.transcript)) {
        // A whitespace-only transcript does not get here, so no enhancement is requested for it.
        QCoro::Task<BranchText> enhancing = runEnhancement(state, command.has_value(), context);
        branch = co_await std::move(enhancing);
    } else {
        logSkippedCommand(command.has_value());
    }
    // The cancel check follows the last wait, so a cancel that arrived during a branch drops the
    // text computed here.
    QString text = applyTail(state, branch);
    if (context.isCancelled())
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<> SessionPostprocessing::catchUpLiveTyping(const SessionProcessingState &state) const
{
    const Dependencies &deps = m_dependencies;
    const std::shared_ptr<LiveTranscriptionDeliveryState> live = state.session.liveDelivery;
    // The final transcript must continue exactly what was already typed. With "Hello wor"
    // delivered, "Hello world" passes and the rest can be typed; "Hello, world" does not, because
    // the typed text is no longer its beginning, and live typing is left as it was.
    if (live && deps.run && !state.failed && !live->writeBlocked &&
        state.transcript.startsWith(live->deliveredText)) {
        // Live typing types the rest of the final transcript before any branch changes it.
        live->recognizedText = state.transcript;
        // Text and sample count belong together: the text now stands for the whole recording, so
        // the count is set to its full length before the delivery starts.
        live->recognizedSamples = std::int64_t(state.session.audio.size());
        deps.run->startLiveDelivery(live);
        // Without this wait a branch could go on, and a reply could start, while live typing is
        // still writing.
        if (live->recoveryTask->isRunning()) {
            QCoro::Task<> typing = live->recoveryTask->finished();
            co_await std::move(typing);
        }
    }
    // Reported with or without live typing, and for a failed session too; only a run and an
    // insertion target are needed.
    const std::shared_ptr<TextInsertionTarget> &target = state.session.insertionTarget;
    if (deps.run && target)
        deps.run->recognizeTranscript(target->id, state.transcript);
}

QCoro::Task<> SessionPostprocessing::runInlineFallback(SessionProcessingState &state, RequestContext context) const
{
    const Dependencies &deps = m_dependencies;
    deps.log(QStringLiteral("[App] enhancement=inline_empty fallback=plain_multimodal"));
    // The same recording is sent again with no prompt, which makes it a plain transcription
    // request; the glossary still goes along.
    TextDeltaStream stream = deps.service.transcriptionStream(
        state.session.audio.samples(), std::nullopt, state.glossary,
        state.configuration.forRequestRole(ModelRole::speechRecognition), context);
    QString collected;
    for (;;) {
        TextDeltaEvent event = co_await stream.next();
        // Pieces collected so far are discarded, so a broken second answer never passes for a
        // complete transcript. historyMode keeps the prompted mode, since only a finished plain
        // answer changes it.
        if (event.error) {
            deps.log(QStringLiteral("[App] inline_fallback=failed error=") +
                     accelerationFallback::typeName(*event.error));
            state.error = std::move(event.error);
            state.transcript.clear();
            state.failed = true;
            state.inlineEnhanced = false;
            co_return;
        }
        // An event with neither error nor piece ends the stream. Its reason replaces the one
        // stored from the first answer.
        if (!event.piece) {
            state.emptyReason = std::move(event.emptyReason);
            break;
        }
        collected += *event.piece;
    }
    state.transcript = MultimodalService::stripTranscriptionTags(collected);
    state.failed = false;
    state.historyMode = RecordingProcessingMode::plainMultimodal;
    // The text is usable but was not enhanced, so the enhancement counts as failed and the session
    // does not. As `mode` stays prompted, run() does not start a separate enhancement for it
    // either.
    state.enhancementFailed = true;
    state.inlineEnhanced = false;
}

QCoro::Task<SessionPostprocessing::BranchText> SessionPostprocessing::runVoiceCommand(
    const SessionProcessingState &state, const VoiceCommandMatch &command, const VoiceCommandSettings &settings,
    RequestContext context) const
{
    const Dependencies &deps = m_dependencies;
    QCoro::Task<VoiceCommandPostProcessor::Outcome> processing = deps.voiceCommands.process(
        command.action, command.text, settings.translationTargetName(), std::nullopt, context);
    const VoiceCommandPostProcessor::Outcome outcome = co_await std::move(processing);
    if (const auto *decision = std::get_if<PostprocessDecision>(&outcome))
        co_return BranchText{decision->finalText, decision->action, decision->shouldReplaceInsertedText};
    deps.log(QStringLiteral("[App] Voice command post-process failed: ") +
             voiceCommandError::description(std::get<VoiceCommandError>(outcome)));
    // A failed command still delivers something: the full transcript, then the localized failure
    // message on a line of its own. Action and replace flag keep their defaults, so the tail
    // treats it as no command decision.
    co_return BranchText{state.transcript + QLatin1Char('\n') + localizedString(kVoiceCommandFailedKey)};
}

QCoro::Task<SessionPostprocessing::BranchText> SessionPostprocessing::runEnhancement(SessionProcessingState &state,
                                                                                     bool hasCommand,
                                                                                     RequestContext context) const
{
    const Dependencies &deps = m_dependencies;
    if (deps.run)
        deps.run->reachStage(QualityWaitStage::polishing);
    TranscriptionEnhancementProcessor *enhancer = &deps.enhancer;
    const QString prompt = state.prompt;
    const MultimodalConfig configuration = state.configuration;
    const QString transcript = state.transcript;
    // The operation owns copies of the transcript, prompt and configuration, so it does not depend
    // on `state` when the gate calls it. The enhancer is held by pointer and must outlive the
    // request.
    FinalEnhancementGate::Operation operation = [enhancer, transcript, prompt,
                                                 configuration](RequestContext requestContext) {
        return enhancer->enhance(transcript, prompt, configuration, VoiceCommandProcessingMode::speed,
                                 std::move(requestContext));
    };
    QCoro::Task<FinalEnhancementInvocation> performing = state.gate->perform(transcript, std::move(operation), context);
    const FinalEnhancementInvocation invocation = co_await std::move(performing);
    // Every disposition other than `failed` counts as applied. The text returned by the gate is
    // delivered in both cases.
    const bool isFailed = invocation.result.disposition == FinalEnhancementDisposition::failed;
    state.enhancementFailed = isFailed;
    state.enhancementApplied = state.inlineEnhanced || !isFailed;
    logSkippedCommand(hasCommand);
    co_return BranchText{invocation.result.text};
}

QCoro::Task<> SessionPostprocessing::runReplyAssistant(ReplyCommandHandler &assistant, const SessionProcessingState &state,
                                                     const ReplyAssistantIntent &intent) const
{
    // Only `instruction` comes from the intent; both command fields carry the whole transcript.
    // The session is copied, as `state` is const here.
    QCoro::Task<> replying = assistant.begin({.instruction = intent.instruction,
                                              .command = state.transcript,
                                              .rawCommand = state.transcript,
                                              .session = state.session,
                                              .contextLevel = sessionPreparation::contextLevelForDuration(state.session.duration),
                                              .systemPrompt = state.prompt});
    co_await std::move(replying);
}

QCoro::Task<std::optional<SessionPostprocessing::BranchText>> SessionPostprocessing::runAccelerated(
    SessionProcessingState &state, const std::optional<VoiceCommandMatch> &command,
    const VoiceCommandSettings &settings, RequestContext context) const
{
    const Dependencies &deps = m_dependencies;
    // run() comes here only with a segmentation session, so the pointer is not tested again. The
    // session lends its scheduler and clock to the work below and must stay alive until that has
    // ended.
    AccelerationSession &acceleration = *state.acceleration;
    VoiceCommandPostProcessor *voiceCommands = &deps.voiceCommands;
    TranscriptionEnhancementProcessor *enhancer = &deps.enhancer;
    const MultimodalConfig configuration = state.configuration;
    DictationRun *run = deps.run;
    const AcceleratedPostprocessing postprocessing(
        {.scheduling = {.scheduler = &acceleration.scheduler(),
                        .clock = &acceleration.clock(),
                        .sessionId = acceleration.id(),
                        .configuration = acceleration.configuration()},
         .command = [voiceCommands](VoiceCommandAction action, QString text, QString target, RequestContext attemptContext) {
             // Speed mode is requested explicitly, whereas runVoiceCommand() passes no mode.
             return voiceCommands->process(action, std::move(text), std::move(target), VoiceCommandProcessingMode::speed,
                                           std::move(attemptContext));
         },
         .enhancement = [enhancer, configuration](QString text, QString systemPrompt, RequestContext attemptContext) {
             return enhancer->enhance(std::move(text), std::move(systemPrompt), configuration,
                                      VoiceCommandProcessingMode::speed, std::move(attemptContext));
         },
         .attemptStarted =
             [run] {
                 if (run)
                     run->reachStage(QualityWaitStage::polishing);
             }});
    const bool enhance = state.mode == RecordingProcessingMode::nativeASRWithLanguageEnhancement;
    QCoro::Task<AcceleratedPostprocessResult> running =
        postprocessing.run({.text = state.transcript,
                            .systemPrompt = state.prompt,
                            .enhance = enhance,
                            .command = command,
                            .translationTarget = settings.translationTargetName()},
                           *state.gate, context.cancellation);
    const AcceleratedPostprocessResult result = co_await std::move(running);
    // These two flags replace the inline bookkeeping that run() set beforehand.
    state.enhancementApplied = result.enhancementApplied;
    state.enhancementFailed = result.enhancementFailed;
    if (result.reply) {
        // The assistant is asked for again after the wait, rather than handed over from run(),
        // which fetched its pointer before it.
        ReplyCommandHandler *assistant = deps.replyAssistant ? deps.replyAssistant() : nullptr;
        if (!assistant) {
            deps.log(unavailableBranchLine(QStringLiteral("reply_assistant")));
            co_return BranchText{state.transcript};
        }
        // Checked before the removal, so a session already cancelled keeps its typed text in the
        // target.
        if (context.isCancelled())
            co_return std::nullopt;
        // The spoken command that live typing already wrote goes first; when it cannot, the
        // command is kept as plain dictation.
        QCoro::Task<bool> removing = assistant->removeLiveTypedCommand(state.session.liveDelivery);
        const bool isRemoved = co_await std::move(removing);
        if (!isRemoved)
            co_return BranchText{state.transcript};
        // The removal was a wait too, so a cancel may have come meanwhile; the reply must not
        // start then.
        if (context.isCancelled())
            co_return std::nullopt;
        QCoro::Task<> replying = runReplyAssistant(*assistant, state, *result.reply);
        co_await std::move(replying);
        co_return std::nullopt;
    }
    co_return BranchText{result.decision.finalText, result.decision.action, result.decision.shouldReplaceInsertedText};
}

void SessionPostprocessing::logSkippedCommand(bool hasCommand) const
{
    // With hasCommand set, a command was matched but the branch taken did not carry it out.
    m_dependencies.log(QStringLiteral("[App] postprocess_voice_command=skipped:") +
                       (hasCommand ? QStringLiteral("unsupported_action") : QStringLiteral("no_trigger")));
}

QString SessionPostprocessing::directInsertText(const QString &before, const NormalizedTranscript &normalized,
                                                bool isActionEnabled)
{
    // Suppose `before` is "twenty apples" and the normalized text "20 apples". A decision that
    // replaces inserted text while its action is switched off gives "twenty apples"; the other
    // three combinations give "20 apples".
    if (normalized.decision.shouldReplaceInsertedText && !isActionEnabled)
        return before;
    return normalized.text;
}

QString SessionPostprocessing::applyTail(const SessionProcessingState &state, const BranchText &branch) const
{
    const Dependencies &deps = m_dependencies;
    // The branch text goes in twice, as the plain text and as the final text of the decision.
    const NormalizedTranscript normalized = deps.numerals.apply(
        branch.text, {branch.action, branch.text, branch.shouldReplaceInsertedText},
        state.session.numeralNormalizationMode, state.glossary, state.configuration);
    // The switch is looked up for the action of the normalized decision, the same decision
    // directInsertText() tests.
    const bool isEnabled =
        voiceCommandSwitches::isPostprocessActionEnabled(deps.settings, normalized.decision.action);
    // A missing writable target only suppresses this log line; the returned text does not depend
    // on it.
    if (normalized.decision.shouldReplaceInsertedText && isEnabled && !state.noWritableTarget)
        deps.log(QStringLiteral("[App] postprocess_direct_insert=enabled_action_") +
                 kPostprocessActionTable.text(normalized.decision.action));
    return directInsertText(branch.text, normalized, isEnabled);
}

} // namespace talvenor
