#pragma once

#include "postprocess/RecordingProcessingMode.h"
#include "providers/ManagedEntitlement.h"
#include "providers/MultimodalConfig.h"

#include <optional>

namespace talvenor {

// How one dictation is transcribed and enhanced, from the enhancement switch, the configuration
// captured when it was recorded, and the managed service's prompted-audio flag (absent without
// an entitlement or when the entitlement does not say). The first rule that holds wins:
// prompted transcription where it is offered and enhancement is on; a recognition-only speech
// model, or the managed route without the flag, recognises and then enhances separately (when
// it can); everything else is one multimodal request without a prompt.
RecordingProcessingMode chooseTranscriptionProcessingMode(bool enhancementEnabled, const MultimodalConfig &configuration,
                                                          std::optional<bool> promptedAllowed);
// The same, with the flag read from the managed entitlement when there is one.
RecordingProcessingMode chooseTranscriptionProcessingMode(bool enhancementEnabled, const MultimodalConfig &configuration,
                                                          const std::optional<ManagedEntitlement> &entitlement);

} // namespace talvenor
