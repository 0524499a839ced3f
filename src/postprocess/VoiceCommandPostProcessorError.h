#pragma once

#include "core/EnumTable.h"
#include "transports/CloudRequestError.h"

#include <QString>

#include <variant>

namespace talvenor {

// Why a translate or explain answer could not be used.
enum class VoiceCommandPostProcessorError {
    invalidJSONPayload,  // no JSON object of the expected shape in the answer
    missingRequiredField, // the translation or the answer is absent or blank
    completionFailed,     // the model answered nothing
};

// The localisation keys of their messages.
inline constexpr EnumTable<VoiceCommandPostProcessorError, 3> kVoiceCommandPostProcessorErrorMessageKeys{{{
    {VoiceCommandPostProcessorError::invalidJSONPayload, "postprocess.error.invalid_payload"},
    {VoiceCommandPostProcessorError::missingRequiredField, "postprocess.error.missing_field"},
    {VoiceCommandPostProcessorError::completionFailed, "postprocess.error.failed"},
}}};

// Anything a voice command can end with: its own errors, or the cloud request's, unchanged.
using VoiceCommandError = std::variant<VoiceCommandPostProcessorError, CloudRequestError>;

namespace voiceCommandError {

// What the user sees.
QString description(VoiceCommandPostProcessorError error);
QString description(const VoiceCommandError &error);

} // namespace voiceCommandError
} // namespace talvenor
