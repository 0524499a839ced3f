#pragma once

#include "providers/MultimodalConfig.h"
#include "transports/TextDeltaStream.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace talvenor {

// One realtime recognition over DashScope's socket, as the cloud client drives it when it
// replays a finished clip. The implementation comes with the realtime recognition itself.
// Main thread.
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
};

struct RealtimeRecognitionHooks {
    // A session with this key biased by the vocabulary (none when no vocabulary is ready).
    std::function<std::unique_ptr<RealtimeRecognitionSession>(const QString &apiKey,
                                                              const std::optional<QString> &vocabularyId)>
        createSession;
    // The vocabulary id the vocabulary store holds for this configuration now.
    std::function<std::optional<QString>(const MultimodalConfig &config)> vocabularyId;
};

// The audio of one DashScope native recognition request.
struct DashScopeASRAudioPayload {
    QByteArray data;
    QString format; // "m4a" or "wav"
    int sampleRate = 16000;
    double durationSeconds = 0;
};

// DashScope's native speech recognition, provided with that recognition itself.
class DashScopeNativeTranscriber {
public:
    virtual ~DashScopeNativeTranscriber() = default;
    virtual QCoro::Task<TextResult> transcribe(DashScopeASRAudioPayload audio, QStringList hotWords,
                                               bool acceptsEmptyResult, MultimodalConfig requestConfig,
                                               RequestContext context) = 0;
};

} // namespace talvenor
