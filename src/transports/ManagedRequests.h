#pragma once

#include "net/HttpExchange.h"
#include "providers/BFFClientConfig.h"
#include "providers/VoiceCommandProcessingMode.h"
#include "transports/CloudTransportEnvironment.h"
#include "transports/EncodedAudio.h"
#include "transports/TextDeltaStream.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace talvenor {

class ManagedInstallationIdentity;

// The three signed requests of the managed backend: the streamed transcription (named events
// carrying text pieces), the one-shot transcription and the text completion.
class ManagedRequests {
public:
    static constexpr auto kStreamPath = "/v1/audio/transcriptions/stream";
    static constexpr auto kTranscriptionPath = "/v1/audio/transcriptions";
    static constexpr auto kCompletionPath = "/v1/text/completions";

    using ConfigLoader = std::function<std::optional<BFFClientConfig>()>;
    // Starts an allowance refresh on the main thread without waiting for it.
    using EntitlementRefresh = std::function<void()>;

    // `identity` must outlive the requests.
    ManagedRequests(CloudTransportEnvironment environment, ManagedInstallationIdentity &identity,
                    ConfigLoader loadConfig, EntitlementRefresh refreshEntitlement);

    std::optional<BFFClientConfig> loadConfig() const { return m_loadConfig(); }
    // The base address trimmed of "/" at both ends, then the path.
    static QString address(const QString &baseUrl, const char *path);

    // Keys sorted: audioBase64, audioFormat, hotwords, systemPrompt.
    static QByteArray transcriptionBody(const EncodedAudio &audio, const QStringList &hotWords,
                                        const std::optional<QString> &prompt);
    // Keys sorted: message, operation, processingMode, systemPrompt.
    static QByteArray completionBody(const QString &message, const QString &systemPrompt,
                                     std::optional<VoiceCommandProcessingMode> mode, const QString &operation);

    TextDeltaStream transcriptionStream(QString addressText, EncodedAudio audio, QStringList hotWords,
                                        std::optional<QString> prompt, const RequestContext &context);
    QCoro::Task<TextResult> transcribe(EncodedAudio audio, std::optional<QString> prompt, QStringList hotWords,
                                       RequestContext context);
    QCoro::Task<TextResult> completeText(QString message, QString systemPrompt,
                                         std::optional<VoiceCommandProcessingMode> mode, QString operation,
                                         RequestContext context);
    // One signed POST of `body` to `path` under the configured base address, sent once, its whole
    // answer read whatever the status: the caller reads errors and rate limits its own way.
    // invalidURL without settings or with an address that does not form a URL.
    QCoro::Task<std::variant<HttpResponse, CloudRequestError>> fetchSigned(const char *path, QByteArray body,
                                                                          std::chrono::milliseconds timeout,
                                                                          RequestContext context);

private:
    QCoro::Task<std::variant<HttpExchangeRequest, CloudRequestError>> prepare(QString addressText, QByteArray body,
                                                                              std::chrono::milliseconds timeout);
    QCoro::Task<> runStream(std::shared_ptr<TextDeltaChannel> channel, RequestContext context, QString addressText,
                            QByteArray body);
    QCoro::Task<std::variant<QByteArray, CloudRequestError>> sendOneShot(const char *path, QByteArray body,
                                                                         std::chrono::milliseconds timeout,
                                                                         RequestContext context);

    CloudTransportEnvironment m_environment;
    ManagedInstallationIdentity &m_identity;
    ConfigLoader m_loadConfig;
    EntitlementRefresh m_refreshEntitlement;
};

} // namespace talvenor
