#pragma once

#include "postprocess/VoiceCommandPostProcessorError.h"

#include <QString>

#include <optional>
#include <variant>

namespace talvenor {

// The JSON the translate command asks the model for: {"translatedText": …}.
struct TranslationModelResponse {
    std::optional<QString> translatedText;

    friend bool operator==(const TranslationModelResponse &, const TranslationModelResponse &) = default;
};

// The JSON the explain command asks the model for: {"questionText": …, "answerText": …}.
struct ExplanationModelResponse {
    std::optional<QString> answerText;
    std::optional<QString> questionText;

    friend bool operator==(const ExplanationModelResponse &, const ExplanationModelResponse &) = default;
};

namespace voiceCommandResponse {

// The answer's object decoded; `invalidJSONPayload` when there is none or a field is not a
// string. Absent fields stay absent; other members are ignored.
std::variant<TranslationModelResponse, VoiceCommandPostProcessorError> parseTranslation(const QString &answer);
std::variant<ExplanationModelResponse, VoiceCommandPostProcessorError> parseExplanation(const QString &answer);

} // namespace voiceCommandResponse
} // namespace talvenor
