#pragma once

#include "providers/MultimodalConfig.h"
#include "providers/VoiceCommandProcessingMode.h"

namespace talvenor {

// The processing mode post-processing actually asks for: quality only where it can be served
// (the managed backend, or a provider and model that take reasoning options), else speed.
VoiceCommandProcessingMode effectiveProcessingMode(VoiceCommandProcessingMode requested,
                                                   const MultimodalConfig &requestConfig);

} // namespace talvenor
