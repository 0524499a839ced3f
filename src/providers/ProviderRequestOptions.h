#pragma once

#include "providers/MultimodalConfig.h"
#include "providers/VoiceCommandProcessingMode.h"

#include <nlohmann/json.hpp>

namespace talvenor {

// The extra members direct providers need in a text-completion body. Both writers set
// top-level members, replacing a member of the same name whole (nested objects are not merged);
// numbers are JSON integers and switches JSON booleans. The provider and the model come from
// the request configuration (its speech slot and effectiveSpeechModelId, compared exactly).

// The DashScope reasoning models, which take thinking switches.
bool isDashScopeReasoningModel(const QString &modelId);

// Fixed options some models always get, with or without a processing mode; applied first.
void providerRequestOptions(nlohmann::ordered_json &body, const MultimodalConfig &requestConfig);
// The reasoning members of `mode`; applied only to completions made with a mode.
void applyProcessingModeOptions(nlohmann::ordered_json &body, const MultimodalConfig &requestConfig,
                                VoiceCommandProcessingMode mode);

} // namespace talvenor
