/*
 * Transcribes one clip, trying again after rate-limit replies. Each round of run() takes a
 * scheduler slot under a new id, races attempt() against the time-out, and then either returns or
 * pauses the scheduler and goes round again. attempt() calls the session's operation, strips the
 * reply and logs how it ended. Cancellation is looked at again after the waits, because it can
 * fire while the coroutine is suspended. Session and clip are held by shared pointers, so they
 * stay alive across those suspensions.
 */
#include "segmentation/AccelerationClipRequest.h"

#include "core/DebugLogger.h"
#include "core/Graphemes.h"
#include "segmentation/AccelerationFallbackPolicy.h"
#include "segmentation/AccelerationScheduler.h"
#include "transports/MultimodalService.h"

#include <algorithm>
#include <cmath>

namespace talvenor {

namespace {

QString sessionText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString segmentPrefix(const char *event, const AccelerationClipRequest::Session &session, int segmentNumber)
{
    return QStringLiteral("[TranscriptionPipeline] stage=asr_segment event=%1 session=%2 segment=%3")
        .arg(QLatin1String(event), sessionText(session.id), QString::number(segmentNumber));
}

// Whole milliseconds, the fraction dropped; the monotonic clock keeps changes of the system time
// out of the figure.
std::int64_t elapsedMs(const Clock &clock, MonotonicTime since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - since).count();
}

} // namespace

double AccelerationClipRequest::retryDelaySeconds(const AccelerationConfiguration &configuration, int attempt,
                                                  std::optional<double> retryAfterSeconds)
{
    const double backoff = configuration.value(AccelerationTunable::retryDelay) *
                           std::pow(configuration.value(AccelerationTunable::retryMultiplier), attempt);
    // The maximum caps only the computed backoff, not the wait the server asked for. With a delay
    // of 1 s, a multiplier of 2 and a maximum of 5 s, attempts 0 to 3 wait 1, 2, 4 and 5 s; a
    // server wait of 30 s gives 30 s each time.
    return std::max(retryAfterSeconds.value_or(0.0),
                    std::min(backoff, configuration.value(AccelerationTunable::maximumRetryDelay)));
}

QCoro::Task<TextResult> AccelerationClipRequest::run(std::shared_ptr<const Session> session, Clip clip,
                                                     std::shared_ptr<CancellationFlag> cancellation)
{
    if (clip.logging == Logging::segmentLines)
        log(*session, segmentPrefix("started", *session, clip.segmentNumber));
    // Taken once, outside the loop, so the duration logged for a later attempt includes the waits
    // for slots and the attempts before it.
    const MonotonicTime startedAt = session->clock->monotonicNow();
    if (cancellation->isCancelled())
        co_return RequestCancelled{};

    // Every attempt sends the same clip: it is shared by them rather than copied into each.
    const auto sharedClip = std::make_shared<const Clip>(std::move(clip));
    const double timeoutSeconds = std::max(0.0, session->configuration.value(AccelerationTunable::asrTimeout));
    // Counts the retries, not the attempts: with 2, attempts 0, 1 and 2 may run, and a rate limit
    // on attempt 2 is returned.
    const std::int64_t retries = session->configuration.integerValue(AccelerationTunable::rateLimitRetries);
    for (int attemptNumber = 0;; ++attemptNumber) {
        const QUuid requestId = QUuid::createUuid();
        // The scheduler is held by a QPointer, which turns null when the object is destroyed. It
        // is therefore tested again after each wait before it is used.
        if (!session->scheduler)
            co_return RequestCancelled{};
        QCoro::Task<AccelerationScheduler::Admission> admitting = session->scheduler->acquire(
            requestId, session->id, AccelerationWorkKind::asr, sharedClip->isTail, session->configuration.preferTail, cancellation);
        const auto admission = co_await std::move(admitting);
        if (admission != AccelerationScheduler::Admission::admitted)
            co_return RequestCancelled{}; // no slot was granted

        // If cancellation fired while the slot was being granted, nothing is sent, and this
        // initial value takes the error path below, which gives the slot back.
        TextResult result = RequestCancelled{};
        if (!cancellation->isCancelled()) {
            // Named, not a temporary of the co_await expression: GCC 12 destroys such
            // temporaries twice.
            std::function<QCoro::Task<TextResult>(TimedOperation)> operation =
                [session, sharedClip, startedAt, cancellation](TimedOperation timed) {
                    return attempt(session, sharedClip, startedAt, cancellation, std::move(timed));
                };
            QCoro::Task<TextResult> raced = runWithTimeout<TextResult>(*session->clock, timeoutSeconds, std::move(operation));
            result = co_await std::move(raced);
        }

        // From admission on, every path to a return or to the next round must call this once, or
        // the slot stays taken.
        const auto release = [&session, &requestId] {
            if (session->scheduler)
                session->scheduler->release(requestId);
        };
        if (std::holds_alternative<QString>(result)) {
            release();
            // Text that arrived although the request was cancelled meanwhile is dropped.
            if (cancellation->isCancelled())
                co_return RequestCancelled{};
            co_return result;
        }
        const auto &error = std::get<CloudRequestError>(result);
        const auto *rateLimit = std::get_if<AccelerationRateLimit>(&error);
        // Only a rate limit is retried; any other error, the time-out included, ends the request
        // at once.
        if (!rateLimit) {
            release();
            co_return result;
        }
        // Everybody waits out the delay behind the scheduler's pause, this request included.
        if (session->scheduler)
            session->scheduler->pause(retryDelaySeconds(session->configuration, attemptNumber, rateLimit->retryAfterSeconds));
        release();
        if (attemptNumber >= retries)
            co_return result;
        if (cancellation->isCancelled())
            co_return RequestCancelled{};
    }
}

QCoro::Task<TextResult> AccelerationClipRequest::attempt(std::shared_ptr<const Session> session,
                                                         std::shared_ptr<const Clip> clip,
                                                         MonotonicTime startedAt,
                                                         std::shared_ptr<CancellationFlag> cancellation,
                                                         TimedOperation timed)
{
    // This attempt stops with its request, and when the time-out wins the race.
    const std::shared_ptr<CancellationFlag> attemptCancellation = CancellationFlag::linkedTo(cancellation);
    // If the stop was already requested, the callback runs right here, before the operation
    // starts. It is unregistered when the coroutine ends.
    const std::stop_callback onStop(timed.stop, [attemptCancellation] { attemptCancellation->cancel(); });

    // The operation takes its samples by value and the clip is const, so they are copied here and
    // the clip stays whole for a retry.
    QCoro::Task<TextResult> transcribing = session->transcribe(clip->samples, session->hotwords,
                                                               session->speechConfiguration,
                                                               RequestContext{timed.requestTimeout, attemptCancellation});
    TextResult result = co_await std::move(transcribing);
    // An operation may finish with text just after it was told to stop; turning that into a
    // cancellation makes the log below say "failed" rather than "completed".
    if (std::holds_alternative<QString>(result) && attemptCancellation->isCancelled())
        result = RequestCancelled{};

    const bool isLogged = clip->logging == Logging::segmentLines;
    // Stripped in place before the count, so the logged number of characters is that of the text
    // the caller receives.
    if (auto *text = std::get_if<QString>(&result)) {
        *text = MultimodalService::stripTranscriptionTags(*text);
        if (isLogged)
            log(*session, segmentPrefix("completed", *session, clip->segmentNumber) +
                              QStringLiteral(" duration_ms=%1 chars=%2")
                                  .arg(elapsedMs(*session->clock, startedAt))
                                  .arg(graphemes::count(*text)));
    } else if (isLogged) {
        log(*session, segmentPrefix("failed", *session, clip->segmentNumber) +
                          QStringLiteral(" duration_ms=%1 error=%2")
                              .arg(elapsedMs(*session->clock, startedAt))
                              .arg(accelerationFallback::typeName(std::get<CloudRequestError>(result))));
    }
    co_return result;
}

void AccelerationClipRequest::log(const Session &session, const QString &line)
{
    if (session.logger)
        session.logger->log(line);
}

} // namespace talvenor
