#pragma once

#include "providers/MultimodalConfig.h"
#include "transports/FunASRProtocol.h"
#include "transports/RequestContext.h"
#include "transports/TextDeltaStream.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace talvenor {

// One realtime recognition over DashScope's socket, as its creators drive it: the cloud client
// when it replays a finished clip, the segmentation layer while the user speaks, and the
// onboarding practice. Main thread.
//
// Calling order: openSocket(); appendSamples() for each block; finishCapture() once; await
// finalText(). finish() abandons it at any point. A receiver of completed() must not delete
// the session from inside the signal (deleteLater is fine).
class RealtimeRecognitionSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void openSocket() = 0;
    // Refused once capture has finished or the session has completed.
    virtual void appendSamples(std::span<const float> samples) = 0;
    virtual void finishCapture() = 0;
    // The joined transcript, or the error the session ended with.
    virtual QCoro::Task<TextResult> finalText() = 0;
    // Completes the session with `error`; a completed session ignores it.
    virtual void finish(CloudRequestError error) = 0;

Q_SIGNALS:
    // Once per newly accepted final sentence (each id at most once), never after completed().
    void sentenceAccepted(const talvenor::FunASRFinalSentence &sentence);
    // Exactly once, for any reason, before a waiter of finalText() resumes.
    void completed();
};

struct RealtimeRecognitionHooks {
    // A session with this key biased by the vocabulary (none when no vocabulary is ready).
    std::function<std::unique_ptr<RealtimeRecognitionSession>(const QString &apiKey,
                                                              const std::optional<QString> &vocabularyId)>
        createSession;
    // The vocabulary id the vocabulary store holds for this configuration now.
    std::function<std::optional<QString>(const MultimodalConfig &config)> vocabularyId;
};

} // namespace talvenor
