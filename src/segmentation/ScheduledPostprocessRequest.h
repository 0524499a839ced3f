#pragma once

#include "net/OperationTimeout.h"
#include "platform/Clock.h"
#include "segmentation/AccelerationClipRequest.h"
#include "segmentation/AccelerationConfiguration.h"
#include "segmentation/AccelerationScheduler.h"
#include "transports/CloudRequestError.h"
#include "transports/RequestContext.h"

#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <concepts>
#include <functional>
#include <memory>
#include <variant>

namespace talvenor {

// Where a language-model request of a segmented session queues: the scheduler it shares with the
// speech segments, the clock its time-out runs on, and the session whose tunables it reads.
struct PostprocessScheduling {
    QPointer<AccelerationScheduler> scheduler;
    Clock *clock = nullptr;
    QUuid sessionId;
    AccelerationConfiguration configuration;
};

// A language-model request made for a segmented session, run like its speech segments: each
// attempt holds a post-processing slot of the shared scheduler and is raced against
// "postTimeout"; only a rate-limit reply is tried again, after pausing the whole scheduler (every
// other request waits too) and with a fresh request id. The slot is given back on every way out.
//
// `Result` is a variant whose first alternative is the value; `rateLimitOf` finds a rate-limit
// reply among its errors. The operation's context carries the attempt's time-out and a
// cancellation that fires with `cancellation` or when the time-out wins. Main thread.
template <typename Result>
    requires std::constructible_from<Result, NetworkRequestError> && std::constructible_from<Result, RequestCancelled>
QCoro::Task<Result> runScheduledPostprocessRequest(PostprocessScheduling scheduling,
                                                   std::function<QCoro::Task<Result>(RequestContext)> operation,
                                                   std::function<const AccelerationRateLimit *(const Result &)> rateLimitOf,
                                                   std::shared_ptr<CancellationFlag> cancellation)
{
    if (!cancellation)
        cancellation = std::make_shared<CancellationFlag>();
    if (cancellation->isCancelled())
        co_return Result(RequestCancelled{});
    const AccelerationConfiguration &configuration = scheduling.configuration;
    const double timeoutSeconds = std::max(0.0, configuration.value(AccelerationTunable::postTimeout));
    const std::int64_t retries = configuration.integerValue(AccelerationTunable::rateLimitRetries);
    for (int attemptNumber = 0;; ++attemptNumber) {
        const QUuid requestId = QUuid::createUuid();
        if (!scheduling.scheduler)
            co_return Result(RequestCancelled{});
        // Named, not temporaries of the co_await expression: GCC 12 destroys those twice.
        QCoro::Task<AccelerationScheduler::Admission> admitting =
            scheduling.scheduler->acquire(requestId, scheduling.sessionId, AccelerationWorkKind::postprocessing,
                                          false, configuration.preferTail, cancellation);
        const AccelerationScheduler::Admission admission = co_await std::move(admitting);
        if (admission != AccelerationScheduler::Admission::admitted)
            co_return Result(RequestCancelled{}); // nothing was admitted, nothing to release

        const auto release = [&scheduling, &requestId] {
            if (scheduling.scheduler)
                scheduling.scheduler->release(requestId);
        };
        if (cancellation->isCancelled()) {
            release();
            co_return Result(RequestCancelled{});
        }
        std::function<QCoro::Task<Result>(TimedOperation)> timedOperation =
            [operation, cancellation](TimedOperation timed) -> QCoro::Task<Result> {
            const std::shared_ptr<CancellationFlag> attemptCancellation = CancellationFlag::linkedTo(cancellation);
            const std::stop_callback onStop(timed.stop, [attemptCancellation] { attemptCancellation->cancel(); });
            QCoro::Task<Result> running = operation(RequestContext{timed.requestTimeout, attemptCancellation});
            Result result = co_await std::move(running);
            co_return result;
        };
        QCoro::Task<Result> raced = runWithTimeout<Result>(*scheduling.clock, timeoutSeconds, std::move(timedOperation));
        Result result = co_await std::move(raced);

        const AccelerationRateLimit *rateLimit = result.index() == 0 ? nullptr : rateLimitOf(result);
        if (!rateLimit) {
            release();
            if (result.index() == 0 && cancellation->isCancelled())
                co_return Result(RequestCancelled{}); // the value came too late to be wanted
            co_return result;
        }
        // The pause comes first, so that the next request of any session waits it out.
        if (scheduling.scheduler)
            scheduling.scheduler->pause(
                AccelerationClipRequest::retryDelaySeconds(configuration, attemptNumber, rateLimit->retryAfterSeconds));
        release();
        if (attemptNumber >= retries)
            co_return result;
        if (cancellation->isCancelled())
            co_return Result(RequestCancelled{});
    }
}

// The rate-limit reply of a cloud request's error, when it is one.
inline const AccelerationRateLimit *rateLimitIn(const CloudRequestError &error)
{
    return std::get_if<AccelerationRateLimit>(&error);
}

} // namespace talvenor
