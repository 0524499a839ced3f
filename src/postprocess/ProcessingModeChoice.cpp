/*
 * Passes modes other than quality through without looking at the configuration, and checks quality
 * against the route first, so the default route needs no reasoning support.
 */
#include "postprocess/ProcessingModeChoice.h"

namespace talvenor {

VoiceCommandProcessingMode effectiveProcessingMode(VoiceCommandProcessingMode requested,
                                                   const MultimodalConfig &requestConfig)
{
    if (requested != VoiceCommandProcessingMode::quality)
        return requested;
    if (requestConfig.transcriptionRoute == TranscriptionRoute::defaultBFF || requestConfig.supportsReasoningOption())
        return VoiceCommandProcessingMode::quality;
    return VoiceCommandProcessingMode::speed;
}

} // namespace talvenor
