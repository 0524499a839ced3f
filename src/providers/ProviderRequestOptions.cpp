/*
 * Adds reasoning and sampling members to a completion body in place, chosen by the provider of the
 * speech slot and the effective model id. The fixed options go in first and the mode's options
 * second. Both write enable_thinking for a DashScope reasoning model, so the order decides which
 * value stays.
 */
#include "providers/ProviderRequestOptions.h"

namespace talvenor {

namespace {

using Json = nlohmann::ordered_json;

Json geminiThinking(int budget)
{
    return {{"thinkingConfig", {{"thinkingBudget", budget}, {"includeThoughts", false}}}};
}

} // namespace

bool isDashScopeReasoningModel(const QString &modelId)
{
    return modelId == QLatin1String("qwen3.8-flash") || modelId == QLatin1String("qwen3.7-flash-2026-07-15");
}

void providerRequestOptions(Json &body, const MultimodalConfig &requestConfig)
{
    if (requestConfig.speechRecognition.provider != MultimodalProvider::dashscope
        || !isDashScopeReasoningModel(requestConfig.effectiveSpeechModelId()))
        return;
    // After a quality pass on top of this one, the body holds enable_thinking true but still
    // temperature 0, which the mode never touches.
    body["enable_thinking"] = false;
    body["temperature"] = 0;
}

void applyProcessingModeOptions(Json &body, const MultimodalConfig &requestConfig, VoiceCommandProcessingMode mode)
{
    const QString model = requestConfig.effectiveSpeechModelId();
    const bool quality = mode == VoiceCommandProcessingMode::quality;
    switch (requestConfig.speechRecognition.provider) {
    // For example, an id starting with gemini-2.5-flash gets a budget of 0 for speed, and one
    // starting with gemini-2.5-pro gets 128. Other Gemini ids leave the body as it was.
    case MultimodalProvider::gemini:
        // Longer variants of an id share its values, so the prefixes are tested in this order.
        if (model.startsWith(QLatin1String("gemini-2.5-flash")))
            body["generationConfig"] = geminiThinking(quality ? 1024 : 0);
        else if (model.startsWith(QLatin1String("gemini-2.5-pro")))
            body["generationConfig"] = geminiThinking(quality ? 1024 : 128);
        return;
    case MultimodalProvider::dashscope:
        if (!isDashScopeReasoningModel(model))
            return;
        if (quality) {
            body["enable_thinking"] = true;
            body["thinking_budget"] = 4096;
            body["max_tokens"] = 16384;
        } else {
            body["enable_thinking"] = false;
            body["max_tokens"] = 4096;
        }
        return;
    // The mode alone decides here; the model id is not looked at.
    case MultimodalProvider::openrouter:
        if (quality)
            body["reasoning"] = {{"enabled", true}, {"exclude", true}, {"effort", "low"}};
        else
            body["reasoning"] = {{"enabled", false}, {"exclude", true}};
        return;
    case MultimodalProvider::custom:
        return;
    }
}

} // namespace talvenor
