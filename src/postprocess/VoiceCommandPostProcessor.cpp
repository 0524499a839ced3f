/*
 * Runs a translate or explain command as one model request and turns the answer into a decision.
 * The path goes from process(), which picks prompt and operation, through complete(), which sends
 * the request and rejects blank answers, to voiceCommandDecision, which reads the JSON. An error
 * at any stage becomes a VoiceCommandError and ends the command. The decision functions need no
 * service, so they work on an answer string alone.
 */
#include "postprocess/VoiceCommandPostProcessor.h"

#include "postprocess/LanguageRequestConfig.h"
#include "postprocess/VoiceCommandModelResponse.h"
#include "postprocess/VoiceCommandPrompts.h"
#include "transports/MultimodalService.h"

namespace talvenor {

VoiceCommandPostProcessor::VoiceCommandPostProcessor(MultimodalService &service, ConfigProvider configProvider)
    : m_service(service)
    , m_configProvider(std::move(configProvider))
{
}

// The strings and context are taken by value, so the coroutine owns them while it is suspended.
QCoro::Task<VoiceCommandPostProcessor::Outcome> VoiceCommandPostProcessor::process(
    VoiceCommandAction action, QString text, QString targetLanguageName, std::optional<VoiceCommandProcessingMode> mode,
    RequestContext context)
{
    // An absent mode compares unequal to quality, so it becomes speed.
    const VoiceCommandProcessingMode requestMode =
        mode == VoiceCommandProcessingMode::quality ? VoiceCommandProcessingMode::quality
                                                    : VoiceCommandProcessingMode::speed;
    QString systemPrompt;
    QString operation;
    switch (action) {
    case VoiceCommandAction::reply:
        // Returns before the configuration is read or a request is made, with the text as it came.
        co_return PostprocessDecision{PostprocessAction::none, text, false};
    case VoiceCommandAction::translate:
        systemPrompt = voiceCommandPrompts::translate(targetLanguageName);
        operation = QLatin1String(kTranslateOperation);
        break;
    case VoiceCommandAction::explain:
        systemPrompt = voiceCommandPrompts::explain();
        operation = QLatin1String(kExplainOperation);
        break;
    }

    // The context can be moved, as there is no second attempt that would need it.
    auto answer = co_await complete(text, systemPrompt, requestMode, operation, std::move(context));
    if (auto *error = std::get_if<VoiceCommandError>(&answer))
        co_return std::move(*error);
    const QString &reply = std::get<QString>(answer);
    co_return action == VoiceCommandAction::translate ? voiceCommandDecision::fromTranslation(reply)
                                                      : voiceCommandDecision::fromExplanation(reply);
}

// Reads the configuration when the request is built, so a later change does not affect a command
// already under way.
QCoro::Task<std::variant<QString, VoiceCommandError>> VoiceCommandPostProcessor::complete(
    QString message, QString systemPrompt, VoiceCommandProcessingMode mode, QString operation, RequestContext context)
{
    // The client refuses the disabled route and a configuration without a language model for
    // text before anything is sent.
    TextResult reply = co_await m_service.completeText(std::move(message), std::move(systemPrompt),
                                                       languageRequestConfig(m_configProvider()), mode,
                                                       std::move(operation), std::move(context));
    if (auto *error = std::get_if<CloudRequestError>(&reply))
        co_return VoiceCommandError(std::move(*error));
    const QString trimmed = std::get<QString>(reply).trimmed();
    // A whitespace-only answer counts as no completion, so the JSON parsers receive text with
    // content.
    if (trimmed.isEmpty())
        co_return VoiceCommandError(VoiceCommandPostProcessorError::completionFailed);
    co_return trimmed;
}

namespace voiceCommandDecision {

VoiceCommandPostProcessor::Outcome fromTranslation(const QString &answer)
{
    auto parsed = voiceCommandResponse::parseTranslation(answer);
    if (const auto *error = std::get_if<VoiceCommandPostProcessorError>(&parsed))
        return VoiceCommandError(*error);
    // Absent and blank fields both end up empty here and share one error. An answer of
    // {"translatedText":" Bonjour "} gives "Bonjour".
    const QString translated = std::get<TranslationModelResponse>(parsed).translatedText.value_or(QString()).trimmed();
    if (translated.isEmpty())
        return VoiceCommandError(VoiceCommandPostProcessorError::missingRequiredField);
    return PostprocessDecision{PostprocessAction::translate, translated, true};
}

// Only the answer is required. A missing question is accepted, but a question without an answer is
// an error.
VoiceCommandPostProcessor::Outcome fromExplanation(const QString &answer)
{
    auto parsed = voiceCommandResponse::parseExplanation(answer);
    if (const auto *error = std::get_if<VoiceCommandPostProcessorError>(&parsed))
        return VoiceCommandError(*error);
    const ExplanationModelResponse &response = std::get<ExplanationModelResponse>(parsed);
    const QString answerText = response.answerText.value_or(QString()).trimmed();
    if (answerText.isEmpty())
        return VoiceCommandError(VoiceCommandPostProcessorError::missingRequiredField);
    const QString question = response.questionText.value_or(QString()).trimmed();
    // With the question "What is DNS?" and the answer "A naming system." the text has two lines,
    // question first; without a question it is the answer alone, with no leading line break.
    const QString finalText = question.isEmpty() ? answerText : question + QLatin1Char('\n') + answerText;
    return PostprocessDecision{PostprocessAction::explain, finalText, true};
}

} // namespace voiceCommandDecision
} // namespace talvenor
