/*
 * Holds the rules that differ between the two processing modes: how long a request may take, and
 * what the managed backend must confirm in its answer. Speed uses the base time-out and accepts
 * whatever comes back.
 */
#include "providers/VoiceCommandProcessingMode.h"

#include "core/LanguageManager.h"

#include <algorithm>

namespace talvenor::voiceCommandProcessing {

using namespace std::chrono_literals;

QString rawValue(VoiceCommandProcessingMode mode)
{
    return kVoiceCommandProcessingModeTable.text(mode);
}

std::chrono::milliseconds requestTimeout(VoiceCommandProcessingMode mode,
                                         std::optional<std::chrono::milliseconds> timeoutOverride)
{
    const std::chrono::milliseconds base = timeoutOverride.value_or(60s);
    // An override of 30 s stays 30 s for speed but becomes 180 s for quality; one of 240 s is kept
    // by both.
    if (mode == VoiceCommandProcessingMode::quality)
        return std::max<std::chrono::milliseconds>(base, 180s);
    return base;
}

std::optional<VoiceCommandProcessingError> verifyManagedResponse(const nlohmann::ordered_json &response,
                                                                 VoiceCommandProcessingMode mode)
{
    if (mode == VoiceCommandProcessingMode::speed)
        return std::nullopt;
    if (response.is_object()) {
        const auto it = response.find("processingMode");
        // The type is tested first because get throws on a value that is not a string.
        if (it != response.end() && it->is_string() && it->get<std::string>() == "quality")
            return std::nullopt;
    }
    return VoiceCommandProcessingError::managedQualityUnavailable;
}

QString errorDescription(VoiceCommandProcessingError)
{
    return localizedString(QStringLiteral("lab.processing_mode_unavailable"));
}

} // namespace talvenor::voiceCommandProcessing
