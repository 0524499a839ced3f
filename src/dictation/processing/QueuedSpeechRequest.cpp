#include "dictation/processing/QueuedSpeechRequest.h"

#include "core/Graphemes.h"
#include "segmentation/AccelerationClipRequest.h"
#include "segmentation/AccelerationConfiguration.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSession.h"
#include "dictation/take/DictationRun.h"
#include "transports/MultimodalService.h"

#include <QPointer>

namespace talvenor {

QueuedSpeechRequest::QueuedSpeechRequest(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

std::optional<QString> QueuedSpeechRequest::promptToSend(RecordingProcessingMode mode, const QString &prompt)
{
    if (mode != RecordingProcessingMode::promptedMultimodal || prompt.isEmpty())
        return std::nullopt;
    return prompt;
}

QString QueuedSpeechRequest::completedLine(const QString &text)
{
    return QStringLiteral("[App] speech_request=completed chars=") +
           QString::number(graphemes::count(text));
}

QString QueuedSpeechRequest::failedLine(const CloudRequestError &error)
{
    // A request the user stopped did not fail at the provider; reading it as an API error would
    // send whoever reads the log looking for a fault that never happened.
    if (std::holds_alternative<RequestCancelled>(error))
        return QStringLiteral("[App] Multimodal request cancelled");
    return QStringLiteral("[App] Multimodal API error: ") + cloudRequestError::description(error);
}

QString QueuedSpeechRequest::rateLimitedLine(int retry, double delaySeconds)
{
    return QStringLiteral("[App] speech_request=rate_limited retry=%1 after=%2s")
        .arg(retry)
        .arg(delaySeconds, 0, 'f', 1);
}

QCoro::Task<SpeechRequestOutcome> QueuedSpeechRequest::transcribeRecording(
    TakeAudio audio, RecordingProcessingMode mode, QString prompt, QStringList hotWords,
    MultimodalConfig configuration, DictationRun *run, RequestContext context) const
{
    // A copy of the collaborators, so the request does not depend on this object afterwards.
    const Dependencies dependencies = m_dependencies;
    QPointer<DictationRun> weakRun(run);
    QPointer<AccelerationScheduler> scheduler(&dependencies.scheduler);
    // A cancelled take has left the capsule: what still arrives of its answer is not shown.
    const auto reportsTo = [&weakRun, &context] { return context.isCancelled() ? nullptr : weakRun.data(); };
    // The plain route has no segmentation session and so no tunables of its own: it backs off as
    // a session with the defaults does.
    const AccelerationConfiguration backOff;
    const std::int64_t retries = backOff.integerValue(AccelerationTunable::rateLimitRetries);

    SpeechRequestOutcome outcome;
    bool isFirstPiece = true;
    for (int attempt = 0;; ++attempt) {
        TextDeltaStream stream = dependencies.service.transcriptionStream(audio.samples(), promptToSend(mode, prompt),
                                                                          hotWords, configuration, context);
        std::optional<CloudRequestError> error;
        for (;;) {
            TextDeltaEvent event = co_await stream.next();
            if (event.error) {
                error = std::move(event.error);
                break;
            }
            if (!event.piece) {
                outcome.emptyReason = std::move(event.emptyReason);
                break;
            }
            if (std::exchange(isFirstPiece, false)) {
                if (DictationRun *listener = reportsTo())
                    listener->startStreaming();
            }
            outcome.text += *event.piece;
            if (DictationRun *listener = reportsTo())
                listener->receiveAnswerPiece();
        }
        if (!error) {
            dependencies.log(completedLine(outcome.text) +
                             (outcome.emptyReason ? QStringLiteral(" answer=unreadable") : QString()));
            co_return outcome;
        }
        // Text already shown cannot be taken back, so only an answer refused before its first
        // piece is asked again.
        const auto *rateLimit = std::get_if<AccelerationRateLimit>(&*error);
        if (rateLimit && isFirstPiece && scheduler) {
            const double delay = AccelerationClipRequest::retryDelaySeconds(backOff, attempt, rateLimit->retryAfterSeconds);
            // The pause comes first, so that every other request waits it out as well.
            scheduler->pause(delay);
            if (attempt < retries) {
                dependencies.log(rateLimitedLine(attempt + 1, delay));
                QCoro::Task<bool> waiting = scheduler->waitOutPause(context.cancellation);
                if (co_await std::move(waiting))
                    continue;
                error = CloudRequestError(RequestCancelled{});
            }
        }
        dependencies.log(failedLine(*error));
        outcome.failed = true;
        outcome.error = std::move(error);
        co_return outcome;
    }
}

QCoro::Task<SpeechRequestOutcome> QueuedSpeechRequest::collectSegmentedTranscript(
    AccelerationSession &acceleration, TakeAudio audio, QString recognizedText,
    std::int64_t recognizedSamples, std::shared_ptr<CancellationFlag> cancellation) const
{
    const QueuedSpeechRequest request = *this;
    const AccelerationTranscriptResult result = co_await acceleration.transcript(
        std::move(audio), std::move(recognizedText), recognizedSamples, std::move(cancellation));
    co_return request.segmentedOutcome(result);
}

SpeechRequestOutcome QueuedSpeechRequest::segmentedOutcome(const AccelerationTranscriptResult &result) const
{
    if (const auto *error = std::get_if<CloudRequestError>(&result)) {
        m_dependencies.log(failedLine(*error));
        return {QString(), true, *error, false, std::nullopt};
    }
    const auto &transcript = std::get<AccelerationTranscriptOutcome>(result);
    const bool isMissing = transcript.kind == AccelerationTranscriptOutcome::Kind::noSpeech;
    SpeechRequestOutcome outcome{isMissing ? QString() : transcript.text, false, std::nullopt, isMissing, std::nullopt};
    m_dependencies.log(completedLine(outcome.text));
    return outcome;
}

} // namespace talvenor
