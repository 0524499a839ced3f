/*
 * Drafts an answer from a spoken reply command, announces each stage by signal and records the
 * draft in the history. `begin` captures the target and emits `replyStarted`; `run` then takes the
 * active reply from the presenter, not from `begin`, so the presenter must hold it by the time
 * that signal returns. `completeDraft` publishes the text before saving it. The coroutines share a
 * cancellation flag that marks the latest run, and a note that the screen capture was refused.
 * Because the reply can be closed or replaced during any wait, its session id is compared again
 * before results are shown.
 */
#include "dictation/reply/ReplyAssistant.h"

#include "dictation/presentation/ResultPresenter.h"
#include "dictation/take/SessionModelConfiguration.h"
#include "history/HistoryStore.h"
#include "insertion/TextDeliveryService.h"
#include "insertion/TextInsertionTarget.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "dictation/take/TextResultState.h"

#include <QPointer>

#include <algorithm>

namespace talvenor {

namespace {

// A custom model id counts when something other than spaces and tabs is left of it; it is then
// recorded as the user typed it.
QString labelModelId(const ModelRoleConfiguration &role)
{
    // An empty id is blank too, since `all_of` holds for an empty range. Two spaces therefore give
    // the selected model, while " my-model " is kept with its spaces.
    const bool isBlank = std::ranges::all_of(role.customModelId, [](QChar c) { return c == u' ' || c == u'\t'; });
    return isBlank ? role.selectedModelId : role.customModelId;
}

const AccelerationRateLimit *draftRateLimit(const ReplyDraftResult &result)
{
    // A result that holds a draft yields null here, which means there is no rate limit to wait
    // for.
    const auto *error = std::get_if<CloudRequestError>(&result);
    return error ? rateLimitIn(*error) : nullptr;
}

} // namespace

ReplyAssistant::ReplyAssistant(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

ReplyAssistant::~ReplyAssistant()
{
    // A run still waiting keeps its own reference to the flag, so it can see the cancellation
    // after this object is gone.
    if (m_cancellation)
        m_cancellation->cancel();
}

QString ReplyAssistant::speechModelLabel(const MultimodalConfig &configuration)
{
    return QStringLiteral("multimodal:") + configuration.speechRecognition.effectiveModelId();
}

QString ReplyAssistant::languageModelLabel(const MultimodalConfig &configuration, const QString &contextSource)
{
    // Sources other than "image" name the language model, or the speech model when the
    // configuration has no language role.
    const ModelRoleConfiguration &role = contextSource == QLatin1String("image")
        ? configuration.vision
        : configuration.language.value_or(configuration.speechRecognition);
    return contextSource + QLatin1Char(':') + labelModelId(role);
}

bool ReplyAssistant::isCurrent(const QUuid &sessionID) const
{
    const std::optional<ActiveReplyContext> &active = m_dependencies.presenter.textResults().activeReplyContext;
    return active && active->session.id == sessionID;
}

TextResultAction ReplyAssistant::writebackAvailability(const std::optional<ActiveReplyContext> &reply) const
{
    if (!reply)
        return TextResultAction::copyOnly;
    return m_dependencies.delivery.writebackAvailability(reply->session.insertionTarget, false, reply->target.draftText,
                                                         true);
}

QCoro::Task<> ReplyAssistant::begin(ReplyCommand request)
{
    const Dependencies &deps = m_dependencies;
    // A refusal from an earlier reply must not send this one's retry to the settings.
    m_isScreenPermissionDenied = false;
    const std::optional<ReplyTargetSnapshot> target = deps.delivery.replyCaptureTarget(request.session.insertionTarget);
    std::optional<ActiveReplyContext> reply;
    if (target) {
        // The empty suggestion marks the coming draft as a first one, and the empty row id means
        // there is no history row to update yet.
        reply = ActiveReplyContext{.target = *target,
                                   .command = request.command,
                                   .rawCommand = request.rawCommand,
                                   .instruction = request.instruction,
                                   .session = request.session,
                                   .systemPrompt = request.systemPrompt,
                                   .contextLevel = contextLevel::rawValue(request.contextLevel),
                                   .suggestion = std::nullopt,
                                   .historyRecordingID = std::nullopt};
    }
    // Without a readable target the panel still names the reply it shows, if one is.
    const std::optional<ActiveReplyContext> &shown = reply ? reply : deps.presenter.activeReplyContext();
    const std::shared_ptr<TextInsertionTarget> shownTarget = shown ? shown->session.insertionTarget : nullptr;
    // Emitted even without a reply, so the panel has opened before the failure below arrives. It
    // must also come before `run`, which looks the reply up in the presenter.
    Q_EMIT replyStarted(reply, shownTarget ? shownTarget->sourceContext.appName : std::nullopt,
                        writebackAvailability(shown));
    if (!reply) {
        Q_EMIT draftFailed(replyAssistantError::description(ReplyAssistantError::draftUnavailable));
        co_return;
    }
    co_await run();
}

QCoro::Task<> ReplyAssistant::run()
{
    const Dependencies &deps = m_dependencies;
    if (!deps.presenter.textResults().activeReplyContext) {
        Q_EMIT draftFailed(replyAssistantError::description(ReplyAssistantError::targetWindowUnavailable));
        co_return;
    }
    // A copy, because the presenter may replace or clear its reply while this run waits.
    const ActiveReplyContext runContext = *deps.presenter.textResults().activeReplyContext;
    // A retry after a failed first attempt has no suggestion yet, so it still counts as a first
    // draft.
    const bool isRepeat = runContext.suggestion.has_value();
    const QUuid sessionID = runContext.session.id;
    const MultimodalConfig configuration = SessionModelConfiguration::of(runContext.session);
    // Without an acceleration id, a scheduling service or an answer from it, the draft request is
    // sent directly.
    const std::optional<PostprocessScheduling> scheduling = runContext.session.accelerationID && deps.services.scheduling
        ? deps.services.scheduling(*runContext.session.accelerationID)
        : std::nullopt;

    if (m_cancellation)
        m_cancellation->cancel(); // an earlier run of this reply is not wanted any more
    // Each run gets its own flag, and its address also serves as the run's identity: after the
    // wait, a different pointer in `m_cancellation` means a newer run has started.
    const auto cancellation = std::make_shared<CancellationFlag>();
    m_cancellation = cancellation;

    ReplyDraftRun::DraftRequest draft = deps.services.draft;
    if (scheduling) {
        // Queued beside the take's speech segments, retried on rate limits, bounded by "postTimeout".
        draft = [scheduling = *scheduling, send = deps.services.draft, cancellation](
                    ReplyDraftContext evidence, ReplyRequest request, MultimodalConfig config,
                    RequestContext) -> QCoro::Task<ReplyDraftResult> {
            // The evidence, request and configuration are copied into each send and not moved,
            // because a retry needs them again. The unnamed context of the outer call is dropped:
            // each attempt receives its own, and the cancellation flag goes to the scheduler
            // directly.
            std::function<QCoro::Task<ReplyDraftResult>(RequestContext)> attempt =
                [send, evidence = std::move(evidence), request = std::move(request),
                 config = std::move(config)](RequestContext attemptContext) {
                    return send(evidence, request, config, std::move(attemptContext));
                };
            QCoro::Task<ReplyDraftResult> scheduled = runScheduledPostprocessRequest<ReplyDraftResult>(
                scheduling, std::move(attempt), &draftRateLimit, cancellation);
            ReplyDraftResult result = co_await std::move(scheduled);
            co_return result;
        };
    }
    const ReplyDraftRun drafting({.reader = deps.services.reader,
                                  .capture = deps.services.capture,
                                  .draft = std::move(draft),
                                  .uptimeSeconds = deps.services.uptimeSeconds,
                                  .log = deps.log});
    // This object may be destroyed during the wait, so `self` has to be tested before any member
    // is read.
    QPointer<ReplyAssistant> self(this);
    QCoro::Task<ReplyDraftOutcome> running = drafting.run(runContext, configuration, RequestContext{std::nullopt, cancellation});
    const ReplyDraftOutcome outcome = co_await std::move(running);
    // A newer run of this reply, or the reply's end, made this outcome stale.
    if (!self || m_cancellation != cancellation || cancellation->isCancelled())
        co_return;
    // Only the latest run's refused picture sends a retry to the permission's settings.
    if (isCurrent(sessionID))
        m_isScreenPermissionDenied = outcome.screenPermissionDenied;
    if (outcome.draft) {
        QCoro::Task<> completing = completeDraft(runContext, isRepeat, *outcome.draft, outcome.contextSource, configuration);
        co_await std::move(completing);
        co_return;
    }
    // A failure of a reply no longer shown is nobody's business.
    if (!isCurrent(sessionID))
        co_return;
    // The log gets the error's class; the message meant for the user travels in the signal.
    deps.log(QStringLiteral("[ReplyAssistant] Request failed class=") + outcome.errorClass);
    Q_EMIT draftFailed(outcome.failureMessage.value_or(QString()));
}

// The arguments are taken by value so that the coroutine owns them across the save, whatever
// happens to the caller's copies.
QCoro::Task<> ReplyAssistant::completeDraft(ActiveReplyContext runContext, bool isRepeat, QString draft,
                                            QString contextSource, MultimodalConfig configuration)
{
    const Dependencies &deps = m_dependencies;
    const QUuid sessionID = runContext.session.id;
    if (!isCurrent(sessionID))
        co_return; // the reply was closed or replaced meanwhile: the draft is dropped

    // The suggestion travels with the context in the signal. Once the presenter has stored it, the
    // next run recognises itself as a repeat.
    runContext.suggestion = draft;
    Q_EMIT draftWritten(runContext, writebackAvailability(runContext));

    // Both conditions are needed to reuse a row. A repeat whose first save gave no id, or whose
    // row has since been deleted, falls through and is saved as a new row.
    if (isRepeat && runContext.historyRecordingID) {
        const QUuid rowID = *runContext.historyRecordingID;
        const QList<Recording> &rows = deps.history.recordings();
        if (std::ranges::any_of(rows, [&](const Recording &row) { return row.id == rowID; })) {
            // Another draft of the same reply: its row takes the new draft, and nothing is counted again.
            deps.history.updateEnhancedText(rowID, draft);
            co_return;
        }
    }
    QPointer<ReplyAssistant> self(this);
    QCoro::Task<std::optional<QUuid>> saving = saveToHistory(runContext, draft, contextSource, configuration);
    const std::optional<QUuid> rowID = co_await std::move(saving);
    if (!self)
        co_return;
    // The row id may be empty when the save produced none. If the reply was closed during the
    // save, the row stays in the history and no signal is sent.
    if (isCurrent(sessionID))
        Q_EMIT draftSaved(sessionID, rowID);
}

// This is a plain function that returns a task, not a coroutine: the row is filled from the
// references before it returns, so they need not outlive the call.
QCoro::Task<std::optional<QUuid>> ReplyAssistant::saveToHistory(const ActiveReplyContext &context, const QString &draft,
                                                                 const QString &contextSource,
                                                                 const MultimodalConfig &configuration)
{
    RecordingDraft row;
    // The command as it was spoken stands as the original text, and the draft takes the place of
    // the enhanced one.
    row.originalText = context.rawCommand;
    row.enhancedText = draft;
    row.samples = context.session.audio.samples();
    row.durationSeconds = context.session.duration;
    row.sourceApp = context.target.appName;
    row.sttModelName = speechModelLabel(configuration);
    row.llmModelName = languageModelLabel(configuration, contextSource);
    row.contextLevel = context.contextLevel;
    row.systemPrompt = context.systemPrompt;
    row.processingMode = std::nullopt;
    return m_dependencies.history.saveRecording(std::move(row));
}

void ReplyAssistant::dropPendingDraft()
{
    // The flag is cancelled but kept, so a waiting run still finds its own pointer and stops on
    // `isCancelled`, without reporting a failure.
    if (m_cancellation)
        m_cancellation->cancel();
    m_isScreenPermissionDenied = false;
}

QCoro::Task<> ReplyAssistant::retry()
{
    const Dependencies &deps = m_dependencies;
    // When the settings open, no draft is requested and the note is cleared, so the next retry
    // drafts again. If they can't be opened, this retry goes straight to a new draft.
    if (m_isScreenPermissionDenied && deps.services.openScreenCaptureSettings
        && deps.services.openScreenCaptureSettings()) {
        m_isScreenPermissionDenied = false;
        co_return;
    }
    Q_EMIT draftRequested();
    co_await run();
}

// Takes back the command that live typing wrote into the field. True means live typing has left
// nothing there; the state is held by shared pointer so that it survives the wait.
QCoro::Task<bool> ReplyAssistant::removeLiveTypedCommand(std::shared_ptr<LiveTranscriptionDeliveryState> live)
{
    using InsertionState = LiveTranscriptionDeliveryState::InsertionState;
    if (!live || live->insertionState == InsertionState::none)
        co_return true;
    QCoro::Task<InsertionResult> removing = m_dependencies.delivery.removeInsertedText(live->target);
    const InsertionResult result = co_await std::move(removing);
    // Any result but a verified removal counts as failure, because part of the command may still
    // be in the field.
    if (result == InsertionResult::verified) {
        // Reset together, so the state again describes a field into which nothing was typed.
        live->insertionState = InsertionState::none;
        live->deliveredText.clear();
        live->committedSamples = 0;
        m_dependencies.log(QStringLiteral("[LiveTranscription] reply_command_removed"));
        co_return true;
    }
    // Live typing is halted and further writes are blocked, since the field's content no longer
    // matches what the state records.
    live->stopped = true;
    live->writeBlocked = true;
    live->uncertain = leavesUncertainText(result);
    m_dependencies.log(QStringLiteral("[LiveTranscription] reply_cleanup_failed result=") + insertionResultName(result));
    co_return false;
}

} // namespace talvenor
