/*
 * Sends a transcript to the language model and returns the cleaned answer, or the transcript
 * itself when there is nothing to send or to use. The configuration, mode and prompt are settled
 * once, then a loop makes the request and runs a second time only after a refused quality mode.
 * The static helpers shape the two ends: the prompt before the request and the answer after it.
 */
#include "postprocess/TranscriptionEnhancementProcessor.h"

#include "core/LanguageManager.h"
#include "postprocess/LanguageRequestConfig.h"
#include "postprocess/ProcessingModeChoice.h"
#include "transports/MultimodalService.h"

namespace talvenor {

TranscriptionEnhancementProcessor::TranscriptionEnhancementProcessor(MultimodalService &service)
    : m_service(service)
{
}

QString TranscriptionEnhancementProcessor::systemPromptWithRole(const QString &systemPrompt)
{
    const QString role = localizedString(QLatin1String(kRoleKey));
    const QString postprocessRole = localizedString(QLatin1String(kPostprocessRoleKey));
    QString prompt = systemPrompt;
    // An empty role must be skipped, since replacing an empty string would insert the new role
    // between all characters.
    if (!role.isEmpty())
        prompt.replace(role, postprocessRole);
    // An unchanged prompt is taken to mean that no role text was found, so the role goes in front.
    if (prompt == systemPrompt)
        return postprocessRole + QStringLiteral("\n\n") + systemPrompt;
    return prompt;
}

QString TranscriptionEnhancementProcessor::cleanedReply(const QString &reply, const QString &input)
{
    const QString cleaned = MultimodalService::stripTranscriptionTags(reply.trimmed());
    return cleaned.isEmpty() ? input : cleaned;
}

QCoro::Task<TextResult> TranscriptionEnhancementProcessor::enhance(QString text, QString systemPrompt,
                                                                   MultimodalConfig config,
                                                                   VoiceCommandProcessingMode mode,
                                                                   RequestContext context)
{
    // Only the trimmed copy is sent; `text` keeps its original whitespace for the fallback
    // results.
    const QString message = text.trimmed();
    if (message.isEmpty())
        co_return text;

    const MultimodalConfig requestConfig = languageRequestConfig(config);
    VoiceCommandProcessingMode effectiveMode = effectiveProcessingMode(mode, requestConfig);
    const QString prompt = systemPromptWithRole(systemPrompt);
    for (;;) {
        // The arguments are passed without moving them, because a second pass needs them again.
        TextResult reply = co_await m_service.completeText(message, prompt, requestConfig, effectiveMode,
                                                           QLatin1String(kOperation), context);
        if (const auto *error = std::get_if<CloudRequestError>(&reply)) {
            // A refused quality mode is retried once in speed; the step down is not reported.
            if (std::holds_alternative<VoiceCommandProcessingError>(*error)
                && effectiveMode == VoiceCommandProcessingMode::quality) {
                // This assignment bounds the loop: the condition above cannot hold again, so at
                // most two requests are made.
                effectiveMode = VoiceCommandProcessingMode::speed;
                continue;
            }
            co_return std::move(reply);
        }
        co_return cleanedReply(std::get<QString>(reply), text);
    }
}

} // namespace talvenor
