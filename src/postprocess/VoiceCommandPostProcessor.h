#pragma once

#include "postprocess/PostprocessDecision.h"
#include "postprocess/VoiceCommandAction.h"
#include "postprocess/VoiceCommandPostProcessorError.h"
#include "providers/MultimodalConfig.h"
#include "providers/VoiceCommandProcessingMode.h"
#include "transports/RequestContext.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <variant>

namespace talvenor {

class MultimodalService;

// Carries out a matched translate or explain command with the language model: the whole
// utterance goes out under the command's system prompt, and the model's small JSON answer
// becomes the text that replaces what the dictation wrote. A reply command passes through
// untouched (the reply assistant handles it). No state of its own; main thread.
class VoiceCommandPostProcessor {
public:
    static constexpr auto kTranslateOperation = "translate";
    static constexpr auto kExplainOperation = "explain";

    // Called once per command, at its start, for the provider configuration of that moment.
    using ConfigProvider = std::function<MultimodalConfig()>;
    using Outcome = std::variant<PostprocessDecision, VoiceCommandError>;

    // `service` must outlive every command.
    VoiceCommandPostProcessor(MultimodalService &service, ConfigProvider configProvider);

    // `text` is the matched transcript with its trigger phrase; `targetLanguageName` is used by
    // translate only. Quality asks for the provider's reasoning mode as it stands: a refusal is
    // not retried, it reaches the caller with every other cloud error, unchanged.
    QCoro::Task<Outcome> process(VoiceCommandAction action, QString text, QString targetLanguageName,
                                 std::optional<VoiceCommandProcessingMode> mode, RequestContext context = {});

private:
    // One completion on the language route; the answer trimmed, never blank.
    QCoro::Task<std::variant<QString, VoiceCommandError>> complete(QString message, QString systemPrompt,
                                                                   VoiceCommandProcessingMode mode,
                                                                   QString operation, RequestContext context);

    MultimodalService &m_service;
    ConfigProvider m_configProvider;
};

namespace voiceCommandDecision {

// The decision for a model's translate or explain answer, or why the answer is unusable.
VoiceCommandPostProcessor::Outcome fromTranslation(const QString &answer);
VoiceCommandPostProcessor::Outcome fromExplanation(const QString &answer);

} // namespace voiceCommandDecision
} // namespace talvenor
