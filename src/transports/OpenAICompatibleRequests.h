#pragma once

#include "providers/MultimodalConfig.h"
#include "providers/VoiceCommandProcessingMode.h"
#include "transports/CloudTransportEnvironment.h"
#include "transports/DirectProviderRules.h"
#include "transports/TextDeltaStream.h"

#include <optional>

namespace talvenor {

// Chat-completion requests to OpenRouter, DashScope's compatible mode and custom endpoints.
// The streamed transcription retries once after a network failure, but only while nothing has
// been handed on: a retry sends the whole clip again, and its text would follow what the
// consumer already has.
class OpenAICompatibleRequests {
public:
    static constexpr std::chrono::milliseconds kRetryDelay{350};

    explicit OpenAICompatibleRequests(CloudTransportEnvironment environment);

    // endpoint (slashes trimmed) + "/chat/completions"
    static QString address(const QString &endpoint);
    static nlohmann::json transcriptionBody(const MultimodalConfig &requestConfig, const std::optional<QString> &systemPrompt,
                                            const QString &base64Audio, bool stream);
    static nlohmann::json completionBody(const QString &message, const QString &systemPrompt,
                                         const MultimodalConfig &requestConfig,
                                         std::optional<VoiceCommandProcessingMode> mode);
    // The name the "Sending POST to " line gives the provider.
    static QString providerLogName(MultimodalProvider provider);
    static bool isRetryable(const CloudRequestError &error);
    // The text of one streamed event object ("choices[0].delta.content") and of a one-shot
    // answer ("choices[0].message.content"); nothing when the member is missing or not text.
    static std::optional<QStringList> deltaContent(const nlohmann::json &object);
    static std::optional<QStringList> messageContent(const nlohmann::json &object);

    // Logs the "Starting" line and returns the stream at once.
    TextDeltaStream streamTranscription(QString base64Audio, std::optional<QString> systemPrompt,
                                        MultimodalConfig requestConfig, const RequestContext &context);
    QCoro::Task<TextResult> transcribe(QString base64Audio, std::optional<QString> systemPrompt,
                                       MultimodalConfig requestConfig, RequestContext context);
    QCoro::Task<TextResult> completeText(QString message, QString systemPrompt, MultimodalConfig requestConfig,
                                         std::optional<VoiceCommandProcessingMode> mode, RequestContext context);

private:
    struct AttemptOutcome {
        qint64 pieceCount = 0;
        std::optional<CloudRequestError> error;
    };

    QCoro::Task<> runTranscriptionStream(std::shared_ptr<TextDeltaChannel> channel, RequestContext context,
                                         QString addressText, MultimodalConfig requestConfig,
                                         std::optional<QString> systemPrompt, QString base64Audio, QString model,
                                         QString host);
    QCoro::Task<AttemptOutcome> attempt(TextDeltaChannel &channel, const RequestContext &context, const QUrl &url,
                                        const nlohmann::json &body, const QString &key, bool isRetry);
    QList<QPair<QByteArray, QByteArray>> headers(const QString &key) const;

    CloudTransportEnvironment m_environment;
};

} // namespace talvenor
