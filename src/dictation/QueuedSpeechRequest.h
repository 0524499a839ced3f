#pragma once

#include "dictation/SpeechRequestOutcome.h"
#include "postprocess/RecordingProcessingMode.h"
#include "providers/MultimodalConfig.h"
#include "transports/RequestContext.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace talvenor {

class MultimodalService;
class RecordingCapsule;

// The speech request of a queued session recorded without segmentation: the whole recording
// goes to the configured route as one streamed request, and the answer is read piece by piece
// on the main thread while the capsule's progress follows it. The route itself (the disabled
// route, the realtime model, the managed duration limit, the upload format) is the cloud
// client's choice. Never throws; every failure is logged once and returned in the outcome.
class QueuedSpeechRequest {
public:
    struct Dependencies {
        MultimodalService &service;
        RecordingCapsule &capsule;
        // True while a newer recording runs or is starting: its capsule is not disturbed.
        std::function<bool()> isCaptureInProgress;
        std::function<void(const QString &)> log;
    };

    // `service` and `capsule` must outlive every request started here.
    explicit QueuedSpeechRequest(Dependencies dependencies);

    // `streamingStarted` is called when the first piece arrives, whoever has the capsule.
    QCoro::Task<SpeechRequestOutcome> transcribeRecording(std::vector<float> samples, RecordingProcessingMode mode,
                                                          QString prompt, QStringList hotWords,
                                                          MultimodalConfig configuration,
                                                          std::function<void()> streamingStarted,
                                                          RequestContext context) const;

    // The prompt a speech request carries: only a prompted request's, and only when not empty.
    static std::optional<QString> promptToSend(RecordingProcessingMode mode, const QString &prompt);
    // The lines that end every speech request.
    static QString completedLine(const QString &text);
    static QString failedLine(const CloudRequestError &error);

private:
    Dependencies m_dependencies;
};

} // namespace talvenor
