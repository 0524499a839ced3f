#pragma once

#include "core/EnumTable.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace talvenor {

// How a text completion is asked for: fast without reasoning, or with the model reasoning first.
enum class VoiceCommandProcessingMode { speed, quality };

enum class VoiceCommandProcessingError {
    managedQualityUnavailable, // the managed backend did not confirm a quality request
    reasoningUnavailable,      // the provider rejected the reasoning options
};

inline constexpr EnumTable<VoiceCommandProcessingMode, 2> kVoiceCommandProcessingModeTable{{{
    {VoiceCommandProcessingMode::speed, "speed"},
    {VoiceCommandProcessingMode::quality, "quality"},
}}};

namespace voiceCommandProcessing {

QString rawValue(VoiceCommandProcessingMode mode);

// The time-out of a completion made with `mode`: the caller's time-out override (the request
// scheduler's, when the request runs under one) or 60 s; quality waits at least 180 s.
std::chrono::milliseconds requestTimeout(VoiceCommandProcessingMode mode,
                                         std::optional<std::chrono::milliseconds> timeoutOverride);

// Checks the decoded body of a managed completion (JSON null when there was none): a quality
// request is accepted only when the body is an object whose "processingMode" is "quality".
std::optional<VoiceCommandProcessingError> verifyManagedResponse(const nlohmann::ordered_json &response,
                                                                 VoiceCommandProcessingMode mode);

// The user-facing description of either error.
QString errorDescription(VoiceCommandProcessingError error);

} // namespace voiceCommandProcessing
} // namespace talvenor
