#pragma once

#include "core/TakeAudio.h"
#include "dictation/processing/SpeechRequestOutcome.h"
#include "postprocess/RecordingProcessingMode.h"
#include "providers/MultimodalConfig.h"
#include "segmentation/AccelerationTranscriptOutcome.h"
#include "transports/RequestContext.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvenor {

class AccelerationScheduler;
class AccelerationSession;
class DictationRun;
class MultimodalService;

// The speech request of a queued session recorded without segmentation: the whole recording
// goes to the configured route as one streamed request, and the answer is read piece by piece
// on the main thread, each piece reported through the session's run. The route itself (the
// disabled route, the realtime model, the managed duration limit, the upload format) is the
// cloud client's choice. A rate-limit reply before any text is asked again, like every other cloud
// request: the shared scheduler is paused for the back-off (so every request holds back), and once
// no pause holds, the recording is sent again, at most "rateLimitRetries" times with the default
// tunables. Never throws; every failure is logged once and returned in the outcome.
class QueuedSpeechRequest {
public:
    struct Dependencies {
        MultimodalService &service;
        AccelerationScheduler &scheduler;
        std::function<void(const QString &)> log;
    };

    // `service` and `scheduler` must outlive every request started here.
    explicit QueuedSpeechRequest(Dependencies dependencies);

    // `run` (none: nobody listens) hears of the first piece as the start of the streaming, and of
    // every piece; once `context` is cancelled nothing more is reported.
    QCoro::Task<SpeechRequestOutcome> transcribeRecording(TakeAudio audio, RecordingProcessingMode mode,
                                                          QString prompt, QStringList hotWords,
                                                          MultimodalConfig configuration, DictationRun *run,
                                                          RequestContext context) const;

    // The transcript of a session recorded with segmentation, from its segmented session,
    // reusing the text live typing already wrote (`recognizedText`, covering the first
    // `recognizedSamples` samples; empty and 0 without live typing). The caller lets live typing
    // finish its writes first. `acceleration` must stay open until this ends.
    QCoro::Task<SpeechRequestOutcome> collectSegmentedTranscript(AccelerationSession &acceleration,
                                                                 TakeAudio audio, QString recognizedText,
                                                                 std::int64_t recognizedSamples,
                                                                 std::shared_ptr<CancellationFlag> cancellation) const;
    // The outcome of a segmented session's transcript, with its line logged.
    SpeechRequestOutcome segmentedOutcome(const AccelerationTranscriptResult &result) const;

    // The prompt a speech request carries: only a prompted request's, and only when not empty.
    static std::optional<QString> promptToSend(RecordingProcessingMode mode, const QString &prompt);
    // The lines that end every speech request; a request the user cancelled gets a line of its
    // own rather than the provider error line.
    static QString completedLine(const QString &text);
    static QString failedLine(const CloudRequestError &error);
    static QString rateLimitedLine(int retry, double delaySeconds);

private:
    Dependencies m_dependencies;
};

} // namespace talvenor
