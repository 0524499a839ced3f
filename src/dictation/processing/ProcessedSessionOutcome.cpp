#include "dictation/processing/ProcessedSessionOutcome.h"

#include "dictation/processing/SessionHistoryRecord.h"
#include "dictation/processing/SessionProcessingState.h"
#include "dictation/take/DictationRun.h"
#include "dictation/take/DictationStatus.h"
#include "history/HistoryStore.h"
#include "segmentation/AccelerationSession.h"

#include <QPointer>

namespace talvenor {

namespace {

const QString kEnhancementFailedKey = QStringLiteral("prompts.enhancement_failed");
const QString kProviderSetupKey = QStringLiteral("error.provider_setup_where");

// An empty final text is a failure, unless the segmentation produced no transcript at all:
// then there is simply nothing to show.
bool isTreatedAsFailed(const SessionProcessingState &state)
{
    return state.failed || (state.finalText.isEmpty() && !state.transcriptMissing);
}

} // namespace

ProcessedSessionOutcome::ProcessedSessionOutcome(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

QCoro::Task<> ProcessedSessionOutcome::conclude(SessionProcessingState state, DictationRun &run,
                                                std::function<bool()> isCancelled)
{
    QPointer<DictationRun> weakRun(&run);
    const QueuedRecordingSession &session = state.session;
    if (state.acceleration)
        state.acceleration->close();
    run.completeProcessing();

    if (isCancelled() && state.deliveryResult == InsertionResult::notInserted)
        co_return;

    const bool treatAsFailed = isTreatedAsFailed(state);
    const bool countsAsUtterance = !state.failed && !state.finalText.isEmpty() && !state.transcriptMissing;

    std::optional<QUuid> historyRowID = session.historyRecordingID;
    if (!historyRowID) {
        // A text meant for the result panel is kept once the user does something with it.
        if (state.delivery == RecordingSessionDelivery::automatic) {
            QPointer<ProcessedSessionOutcome> self(this);
            historyRowID = co_await m_dependencies.history.saveRecording(sessionHistory::draft(state));
            if (!self)
                co_return;
        }
    } else if (!treatAsFailed) {
        // A retry that failed again leaves the row as it was.
        m_dependencies.history.updateRecordingAfterRetry(*historyRowID, sessionHistory::retryFields(state));
    }
    // Counted once the row is stored: a summary the count starts reads this dictation as well.
    if (countsAsUtterance)
        m_dependencies.recordUtterance(state.finalText);

    if (weakRun)
        showWhatIsDue(state, *weakRun, historyRowID, isCancelled);
}

void ProcessedSessionOutcome::showWhatIsDue(const SessionProcessingState &state, DictationRun &run,
                                            const std::optional<QUuid> &historyRowID,
                                            const std::function<bool()> &isCancelled)
{
    const DictationStatus &status = run.status();
    const bool isBusy = status.isCaptureInProgress() || status.isShowingCaptureInterruptionHint();
    const bool hasPendingSessions = status.hasPendingTakes();

    if (state.transcriptMissing) {
        if (!isBusy && !hasPendingSessions)
            run.conclude(DictationRunOutcome::nothing());
        return;
    }
    if (isTreatedAsFailed(state)) {
        if (isBusy) {
            if (!status.isShowingCaptureInterruptionHint())
                run.conclude(DictationRunOutcome::nothing());
        } else if (hasPendingSessions) {
            run.conclude(DictationRunOutcome::nothing()); // the failure stays visible in history
        } else {
            showFailedWithRetry(state, run, historyRowID);
        }
        return;
    }
    presentDeliveredText(state, run, historyRowID, isBusy, hasPendingSessions, isCancelled);
}

void ProcessedSessionOutcome::presentDeliveredText(const SessionProcessingState &state, DictationRun &run,
                                                   const std::optional<QUuid> &historyRowID, bool isBusy,
                                                   bool hasPendingSessions, const std::function<bool()> &isCancelled)
{
    using Kind = DictationRunOutcome::Kind;
    const QueuedRecordingSession &session = state.session;
    // A field read back with other characters where the take typed is no guess: what it holds
    // is known, and the text goes in their place.
    const bool fieldDiffers = session.insertionTarget && session.insertionTarget->fieldMismatch.has_value();
    const bool isUncertain = leavesUncertainText(state.deliveryResult) && !fieldDiffers;

    if (state.noWritableTarget || requiresAttention(state.deliveryResult)) {
        const bool isAutomatic = state.delivery == RecordingSessionDelivery::automatic;
        run.conclude(DictationRunOutcome::of(
            Kind::reviewResult, {.id = session.id,
                                 .text = state.finalText,
                                 .target = isAutomatic ? session.insertionTarget : nullptr,
                                 .historyRecordingID = historyRowID,
                                 .replacesInsertion = state.replacesInsertion || (isAutomatic && fieldDiffers),
                                 .uncertain = isUncertain,
                                 .hadNoFieldToWrite = isAutomatic && state.noWritableTarget,
                                 .captureOutcome = state.captureOutcome,
                                 .fieldDiffers = isAutomatic && fieldDiffers}));
        return;
    }
    if (isCancelled())
        return;

    const RecordingTextResult quiet{session.id, state.finalText, session.insertionTarget, historyRowID,
                                    state.deliveryResult == InsertionResult::verified, isUncertain};
    if (isUncertain)
        run.conclude(DictationRunOutcome::of(Kind::quietResult, quiet));
    // Live typing already showed the text where it belongs; the capsule stays out of the way.
    if (isBusy || hasPendingSessions || session.liveDelivery)
        return;
    run.conclude(DictationRunOutcome::of(Kind::delivered, quiet));
    // Said once: a take after it that fails the same way says nothing new, one enhanced again
    // ends the streak.
    if (state.enhancementFailed && !m_enhancementFailureShown)
        run.conclude(DictationRunOutcome::notice({.message = m_dependencies.localized(kEnhancementFailedKey),
                                                  .seconds = kHintSeconds,
                                                  .isPersistent = false}));
    if (state.enhancementFailed)
        m_enhancementFailureShown = true;
    else if (state.enhancementApplied)
        m_enhancementFailureShown = false;
}

void ProcessedSessionOutcome::showFailedWithRetry(const SessionProcessingState &state, DictationRun &run,
                                                  const std::optional<QUuid> &historyRowID)
{
    // The same audio again, shown in the result panel and written over the same row.
    QueuedRecordingSession retry = state.session.retryCopy(historyRowID);
    retry.releasedAtUptime = m_dependencies.uptimeSeconds();
    std::optional<QString> message;
    // A short reason the user can act on; what the server said stays in the log. An empty text
    // whose answer could not be read says so.
    if (state.error)
        message = cloudRequestError::userReason(*state.error);
    else if (state.emptyReason && state.finalText.isEmpty())
        message = cloudRequestError::userReason(*state.emptyReason);
    // The same audio would fail the same way until the service is set up: the capsule says
    // where that is done, and the take waits in the history.
    if (state.error && cloudRequestError::needsProviderSetup(*state.error)) {
        const auto *serviceError = std::get_if<MultimodalServiceError>(&*state.error);
        // The switched-off service's text and the refused key's name the page already.
        const bool namesThePage = serviceError && (serviceError->kind == MultimodalServiceError::Kind::serviceDisabled ||
                                                   serviceError->kind == MultimodalServiceError::Kind::httpError);
        QString hint = m_dependencies.localized(kProviderSetupKey);
        if (namesThePage)
            hint = *message;
        else if (message && !message->isEmpty())
            hint = *message + QLatin1Char(' ') + hint;
        run.conclude(DictationRunOutcome::notice({.message = hint, .seconds = kProviderSetupHintSeconds}));
        return;
    }
    run.conclude(DictationRunOutcome::failed(message, std::move(retry)));
}

} // namespace talvenor
