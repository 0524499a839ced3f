#pragma once

#include "providers/MultimodalConfig.h"
#include "providers/VoiceCommandProcessingMode.h"
#include "transports/CloudTransportEnvironment.h"
#include "transports/DirectProviderRules.h"
#include "transports/TextDeltaStream.h"

#include <optional>

namespace talvenor {

// Requests to the Gemini generative-language interface with the user's key: a streamed and a
// one-shot transcription and a text completion. The key travels in the query string, so it is
// percent-encoded there and redacted from every error text.
class GeminiRequests {
public:
    explicit GeminiRequests(CloudTransportEnvironment environment);

    // base (slashes trimmed) + "/models/" + model + ":streamGenerateContent?key=" + key + "&alt=sse"
    static QString streamAddress(const QString &endpoint, const QString &model, const QString &key);
    // base + "/models/" + model + ":generateContent?key=" + key
    static QString generateAddress(const QString &endpoint, const QString &model, const QString &key);

    static nlohmann::json transcriptionBody(const std::optional<QString> &systemPrompt, const QString &base64Audio);
    static nlohmann::json completionBody(const QString &message, const QString &systemPrompt,
                                         const MultimodalConfig &requestConfig,
                                         std::optional<VoiceCommandProcessingMode> mode);

    // Each text part of the first candidate; `skipThoughts` leaves out parts marked as thoughts.
    static std::optional<QStringList> candidateTexts(const nlohmann::json &object, bool skipThoughts);

    // The producer of a streamed transcription; always ends `channel`.
    QCoro::Task<> runTranscriptionStream(std::shared_ptr<TextDeltaChannel> channel, RequestContext context,
                                         QString addressText, std::optional<QString> systemPrompt,
                                         QString base64Audio, QString model, QString key);
    QCoro::Task<TextResult> transcribe(QString base64Audio, std::optional<QString> systemPrompt,
                                       MultimodalConfig requestConfig, RequestContext context);
    QCoro::Task<TextResult> completeText(QString message, QString systemPrompt, MultimodalConfig requestConfig,
                                         std::optional<VoiceCommandProcessingMode> mode, RequestContext context);

private:
    CloudTransportEnvironment m_environment;
};

} // namespace talvenor
