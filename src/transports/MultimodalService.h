#pragma once

#include "providers/MultimodalConfig.h"
#include "providers/VoiceCommandProcessingMode.h"
#include "transports/CloudTransportEnvironment.h"
#include "transports/DashScopeNativeRecognition.h"
#include "transports/EncodedAudio.h"
#include "transports/GeminiRequests.h"
#include "transports/ManagedRequests.h"
#include "transports/OpenAICompatibleRequests.h"
#include "transports/RealtimeRecognition.h"
#include "transports/TextDeltaStream.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvenor {

class ManagedInstallationIdentity;
class ManagedUploadFormatCache;
class MultimodalServiceCore;

// The one client through which speech becomes text and prompts become answers. Every call
// carries the configuration to use and the caller's request context; the route is chosen from
// the configuration in a fixed order. Main thread (the thread of the network manager).
//
// A service may be short-lived (a settings check): destroying it cancels every request it
// started, and its streams and answers end with the cancellation. What its requests use lives
// on (shared with them) until each has wound down, and from the destruction on nothing reaches
// the dependencies' callbacks. `network`, `clock`, `identity` and `uploadFormatCache` must
// outlive the requests.
class MultimodalService {
public:
    static constexpr qsizetype kManagedDurationLimitSamples = 4'800'000;
    static constexpr qsizetype kReplayBlockSamples = 1600;
    // A replayed clip keeps the pace of speech while its sending fits in half the request's
    // time-out; a longer one is sent faster, so no replay outlasts the request it serves and the
    // service keeps the other half to answer.
    static constexpr std::chrono::milliseconds kReplayPause{100};
    static std::chrono::milliseconds replayPause(qsizetype samples, std::chrono::milliseconds requestTimeout);
    static constexpr auto kLogPrefix = "[MultimodalService] ";

    struct Dependencies {
        QNetworkAccessManager &network;
        Clock &clock;
        ManagedInstallationIdentity &identity;
        ManagedUploadFormatCache &uploadFormatCache;
        ManagedRequests::ConfigLoader loadManagedConfig;
        // Starts ManagedEntitlementStore::refresh on the main thread without waiting.
        std::function<void()> refreshManagedEntitlement;
        M4aEncoder m4aEncoder;
        // Sessions and vocabulary ids for realtime recognition; without createSession the client
        // opens its own sessions against `dashScope`.
        RealtimeRecognitionHooks realtime;
        DashScopeEndpoint dashScope = DashScopeEndpoint::standard();
        // Receives every log line as well (the debug log gets them regardless); may be empty.
        std::function<void(const QString &line)> logObserver;
    };

    explicit MultimodalService(Dependencies dependencies);
    ~MultimodalService();
    MultimodalService(const MultimodalService &) = delete;
    MultimodalService &operator=(const MultimodalService &) = delete;

    TextDeltaStream transcriptionStream(std::vector<float> samples, std::optional<QString> prompt,
                                        QStringList hotWords, MultimodalConfig config, const RequestContext &context);
    QCoro::Task<TextResult> transcribe(std::vector<float> samples, std::optional<QString> prompt, QStringList hotWords,
                                       MultimodalConfig config, RequestContext context);
    TextDeltaStream streamTranscription(EncodedAudio audio, std::optional<QString> prompt, QStringList hotWords,
                                        MultimodalConfig config, const RequestContext &context);
    // `config` in its language form; `operation` names the caller's purpose on the managed route.
    QCoro::Task<TextResult> completeText(QString message, QString systemPrompt, MultimodalConfig config,
                                         std::optional<VoiceCommandProcessingMode> mode, QString operation,
                                         RequestContext context);

    // The speech-key check of a realtime configuration (a WAV clip through native recognition).
    QCoro::Task<TextResult> transcribeWithDashScopeCompatible(QByteArray wav, MultimodalConfig config,
                                                              RequestContext context);

    // Requests that other areas build and read themselves (the reply drafts), sent once on this
    // client and answered whole, whatever the status: prepared for a direct provider (its
    // secrets redacted from every error), or signed for the managed backend at `path`.
    QCoro::Task<std::variant<HttpResponse, CloudRequestError>> fetchDirect(HttpExchangeRequest request,
                                                                          RequestContext context);
    QCoro::Task<std::variant<HttpResponse, CloudRequestError>> fetchManaged(const char *path, QByteArray body,
                                                                           std::chrono::milliseconds timeout,
                                                                           RequestContext context);
    // The managed backend's settings; none without them (or once the client is gone).
    std::optional<BFFClientConfig> managedConfig() const;

    static QString stripTranscriptionTags(const QString &text);

    // "[MultimodalService] " + message, queued, to the debug log, which mirrors it to the system log.
    void log(const QString &message) const;
    void logEncodedAudio(const EncodedAudio &audio, qsizetype sampleCount) const;
    static QString encodedAudioLine(const EncodedAudio &audio, qsizetype sampleCount);

    GeminiRequests &gemini();
    OpenAICompatibleRequests &openAICompatible();
    ManagedRequests &managed();
    DashScopeNativeRecognition &dashScopeNative();

private:
    // The stream `open` makes on the core, handed on piece by piece by a producer that holds the
    // core until that stream has ended (its producer has wound down).
    TextDeltaStream keepingCore(const RequestContext &context,
                                std::function<TextDeltaStream(MultimodalServiceCore &, const RequestContext &)> open);

    std::shared_ptr<MultimodalServiceCore> m_core;
};

} // namespace talvenor
