/*
 * Turns a model answer into a typed response in two stages: decode the JSON object, then read its
 * fields. Blank or absent fields are not judged here; the callers in voiceCommandDecision do that.
 */
#include "postprocess/VoiceCommandModelResponse.h"

#include "postprocess/ModelAnswerJson.h"

namespace talvenor::voiceCommandResponse {

std::variant<TranslationModelResponse, VoiceCommandPostProcessorError> parseTranslation(const QString &answer)
{
    const std::optional<nlohmann::json> object = modelAnswerJson::decodeObject(answer);
    if (!object)
        return VoiceCommandPostProcessorError::invalidJSONPayload;
    bool isValid = true;
    // The flag starts true and is passed to the field reader, so an absent field can be told from
    // a wrongly typed one.
    TranslationModelResponse response{modelAnswerJson::optionalString(*object, "translatedText", isValid)};
    if (!isValid)
        return VoiceCommandPostProcessorError::invalidJSONPayload;
    return response;
}

std::variant<ExplanationModelResponse, VoiceCommandPostProcessorError> parseExplanation(const QString &answer)
{
    const std::optional<nlohmann::json> object = modelAnswerJson::decodeObject(answer);
    if (!object)
        return VoiceCommandPostProcessorError::invalidJSONPayload;
    bool isValid = true;
    // Both reads share one flag, so a single bad field rejects the answer. The order follows the
    // struct's members; swapping them would still compile and exchange the two texts.
    ExplanationModelResponse response{modelAnswerJson::optionalString(*object, "answerText", isValid),
                                      modelAnswerJson::optionalString(*object, "questionText", isValid)};
    if (!isValid)
        return VoiceCommandPostProcessorError::invalidJSONPayload;
    return response;
}

} // namespace talvenor::voiceCommandResponse
