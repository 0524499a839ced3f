/*
 * Turns voice-command errors into user-facing text: own errors through their localisation keys,
 * cloud errors through the cloud module's description.
 */
#include "postprocess/VoiceCommandPostProcessorError.h"

#include "core/LanguageManager.h"

namespace talvenor::voiceCommandError {

QString description(VoiceCommandPostProcessorError error)
{
    return localizedString(kVoiceCommandPostProcessorErrorMessageKeys.text(error));
}

QString description(const VoiceCommandError &error)
{
    // The variant has two alternatives, so what remains after this test is a cloud error.
    if (const auto *own = std::get_if<VoiceCommandPostProcessorError>(&error))
        return description(*own);
    return cloudRequestError::description(std::get<CloudRequestError>(error));
}

} // namespace talvenor::voiceCommandError
