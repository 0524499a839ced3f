/*
 * Gives the text of a detector error: the configuration error's description or the inference
 * error's message, unchanged.
 */
#include "segmentation/VoiceDetector.h"

namespace talvenor {

QString describe(const VoiceDetectorError &error)
{
    if (const auto *configuration = std::get_if<AccelerationConfigurationError>(&error))
        return configuration->description();
    return std::get<InferenceError>(error).message;
}

} // namespace talvenor
