/*
 * Switches a copy of the configuration to the language role, then trims the id that ended up in
 * its speech slot.
 */
#include "postprocess/LanguageRequestConfig.h"

#include "providers/TextTrimming.h"

namespace talvenor {

MultimodalConfig languageRequestConfig(const MultimodalConfig &config)
{
    MultimodalConfig request = config.forRequestRole(ModelRole::language);
    request.speechRecognition.customModelId = textTrimming::trimmed(request.speechRecognition.customModelId);
    return request;
}

} // namespace talvenor
