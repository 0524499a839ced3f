#pragma once

#include "platform/Clock.h"
#include "providers/MultimodalConfig.h"
#include "segmentation/AccelerationConfiguration.h"
#include "net/OperationTimeout.h"
#include "transports/RequestContext.h"
#include "transports/TextDeltaStream.h"

#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvenor {

class AccelerationScheduler;
class DebugLogger;

// One speech request of a clip (16 kHz mono) with the hot words and provider configuration of
// its session; the context carries the request's time-out and cancellation.
using AccelerationTranscribeOperation = std::function<QCoro::Task<TextResult>(
    std::vector<float> samples, QStringList hotwords, MultimodalConfig configuration, RequestContext context)>;

// One transcription of a clip of a segmented session: it waits for a slot of the scheduler,
// runs the session's operation under the configured time-out, cleans the reply, and after a
// rate-limit reply pauses every request and tries again with a growing delay. The slot is given
// back on every way out. Main thread.
class AccelerationClipRequest {
public:
    // What every request of one session shares; the scheduler, clock and logger outlive it.
    struct Session {
        QPointer<AccelerationScheduler> scheduler;
        Clock *clock = nullptr;
        DebugLogger *logger = nullptr;
        QUuid id;
        AccelerationConfiguration configuration;
        MultimodalConfig speechConfiguration;
        QStringList hotwords;
        AccelerationTranscribeOperation transcribe;
    };

    // A segment's request logs its start and every attempt's end, by the segment's number
    // (its index + 1); the whole-remainder request logs none of that.
    enum class Logging { segmentLines, none };

    struct Clip {
        std::vector<float> samples;
        bool isTail = false;
        int segmentNumber = 0; // with segmentLines
        Logging logging = Logging::none;
    };

    // The cleaned text, or the error the request ended with: RequestCancelled once
    // `cancellation` fires, AccelerationRateLimit when the retries ran out, the time-out error
    // when an attempt outlived "asrTimeout".
    static QCoro::Task<TextResult> run(std::shared_ptr<const Session> session, Clip clip,
                                       std::shared_ptr<CancellationFlag> cancellation);

    // The delay after the `attempt`-th rate-limit reply (0 for the first).
    static double retryDelaySeconds(const AccelerationConfiguration &configuration, int attempt,
                                    std::optional<double> retryAfterSeconds);

private:
    static QCoro::Task<TextResult> attempt(std::shared_ptr<const Session> session, std::shared_ptr<const Clip> clip,
                                           MonotonicTime startedAt,
                                           std::shared_ptr<CancellationFlag> cancellation, TimedOperation timed);
    static void log(const Session &session, const QString &line);
};

} // namespace talvenor
