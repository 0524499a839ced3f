#pragma once

#include "transports/MultimodalService.h"

#include <memory>

namespace talvenor {

// What MultimodalService does, shared with the requests it starts: a producer still winding
// down after its consumer left, or after the service itself was destroyed, keeps the core (and
// with it the transports and their log) alive until it ends. Once detached (the service is
// gone) every request it runs is cancelled, and nothing reaches the owner's callbacks any more:
// no log line to the observer, no allowance refresh, no managed settings read. Main thread.
class MultimodalServiceCore {
public:
    explicit MultimodalServiceCore(MultimodalService::Dependencies dependencies);

    // Cancels every request and stops calling back. For the service's destructor.
    void detach();
    bool isDetached() const { return m_detached->isCancelled(); }
    // `context` with a cancellation that also follows detach().
    RequestContext bound(const RequestContext &context) const;

    TextDeltaStream transcriptionStream(std::vector<float> samples, std::optional<QString> prompt,
                                        QStringList hotWords, MultimodalConfig config, const RequestContext &context);
    QCoro::Task<TextResult> transcribe(std::vector<float> samples, std::optional<QString> prompt, QStringList hotWords,
                                       MultimodalConfig config, RequestContext context);
    TextDeltaStream streamTranscription(EncodedAudio audio, std::optional<QString> prompt, QStringList hotWords,
                                        MultimodalConfig config, const RequestContext &context);
    QCoro::Task<TextResult> completeText(QString message, QString systemPrompt, MultimodalConfig config,
                                         std::optional<VoiceCommandProcessingMode> mode, QString operation,
                                         RequestContext context);

    void log(const QString &message) const;
    void logEncodedAudio(const EncodedAudio &audio, qsizetype sampleCount) const;

    // The speech-key check of a realtime configuration (a WAV clip through native recognition).
    QCoro::Task<TextResult> transcribeWithDashScopeCompatible(QByteArray wav, MultimodalConfig config,
                                                              RequestContext context);

    // See MultimodalService::fetchDirect and fetchManaged.
    QCoro::Task<std::variant<HttpResponse, CloudRequestError>> fetchDirect(HttpExchangeRequest request,
                                                                          RequestContext context);
    QCoro::Task<std::variant<HttpResponse, CloudRequestError>> fetchManaged(const char *path, QByteArray body,
                                                                           std::chrono::milliseconds timeout,
                                                                           RequestContext context);
    std::optional<BFFClientConfig> managedConfig() const { return loadManagedConfig(); }

    GeminiRequests &gemini() { return m_gemini; }
    OpenAICompatibleRequests &openAICompatible() { return m_openAICompatible; }
    ManagedRequests &managed() { return m_managed; }
    DashScopeNativeRecognition &dashScopeNative() { return m_dashScopeNative; }

private:
    std::optional<BFFClientConfig> loadManagedConfig() const;
    bool prefersM4A(const MultimodalConfig &config) const;
    QCoro::Task<> runEncodedClipStream(std::shared_ptr<TextDeltaChannel> channel, RequestContext context,
                                       std::vector<float> samples, bool preferM4A, std::optional<QString> prompt,
                                       QStringList hotWords, MultimodalConfig config);
    QCoro::Task<> runRealtimeReplay(std::shared_ptr<TextDeltaChannel> channel, RequestContext context,
                                    std::vector<float> samples, MultimodalConfig config);
    std::unique_ptr<RealtimeRecognitionSession> createRealtimeSession(const MultimodalConfig &config);
    QCoro::Task<TextResult> transcribeDashScopeNative(const EncodedAudio &audio, QStringList hotWords,
                                                      bool acceptsEmpty, MultimodalConfig config,
                                                      RequestContext context);

    MultimodalService::Dependencies m_dependencies;
    CloudTransportEnvironment m_environment;
    GeminiRequests m_gemini;
    OpenAICompatibleRequests m_openAICompatible;
    ManagedRequests m_managed;
    DashScopeNativeRecognition m_dashScopeNative;
    std::shared_ptr<CancellationFlag> m_detached; // cancelled once the service is gone
};

} // namespace talvenor
