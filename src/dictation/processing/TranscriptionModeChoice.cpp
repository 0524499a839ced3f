/*
 * Maps the enhancement switch, the captured configuration and the managed service's flag to one
 * processing mode. The tests run from the richest mode to the plainest, so their order is part of
 * the result. The entitlement overload merely extracts the flag and passes it on, which keeps the
 * decision in one place.
 */
#include "dictation/processing/TranscriptionModeChoice.h"

namespace talvenor {

RecordingProcessingMode chooseTranscriptionProcessingMode(bool enhancementEnabled, const MultimodalConfig &configuration,
                                                          std::optional<bool> promptedAllowed)
{
    // An unknown flag counts as a refusal.
    const bool isPromptedAllowed = promptedAllowed.value_or(false);
    if (enhancementEnabled && configuration.supportsPromptedAudioTranscription(isPromptedAllowed))
        return RecordingProcessingMode::promptedMultimodal;

    const bool enhancesSeparately = enhancementEnabled && configuration.hasUsableLanguageModel();
    if (enhancesSeparately)
        return RecordingProcessingMode::nativeASRWithLanguageEnhancement;
    // Reached when nothing will be enhanced, even with the switch on but no usable language model.
    // On the `defaultBFF` route, a false or absent flag gives `nativeASR`; with the flag true, and
    // neither recognition-only speech model in use, it gives `plainMultimodal`.
    const bool recognitionOnly = configuration.usesDashScopeNativeASR() || configuration.usesFunASRRealtime() ||
                                 (configuration.transcriptionRoute == TranscriptionRoute::defaultBFF && !isPromptedAllowed);
    return recognitionOnly ? RecordingProcessingMode::nativeASR : RecordingProcessingMode::plainMultimodal;
}

RecordingProcessingMode chooseTranscriptionProcessingMode(bool enhancementEnabled, const MultimodalConfig &configuration,
                                                          const std::optional<ManagedEntitlement> &entitlement)
{
    return chooseTranscriptionProcessingMode(enhancementEnabled, configuration,
                                             entitlement ? entitlement->supportsPromptedAudioEnhancement : std::nullopt);
}

} // namespace talvenor
