#pragma once

#include "segmentation/AccelerationConfigurationError.h"

#include <QString>

#include <memory>
#include <span>
#include <variant>

namespace talvenor {

// ONNX Runtime could not load or run the model; `message` is the runtime's own.
struct InferenceError {
    QString message;

    friend bool operator==(const InferenceError &, const InferenceError &) = default;
};

// Why a detector could not be created or could not rate a window.
using VoiceDetectorError = std::variant<AccelerationConfigurationError, InferenceError>;
QString describe(const VoiceDetectorError &error);

// Rates windows of 16 kHz mono audio, in order, as one stream: each call may depend on the
// windows before it. Used from one thread at a time.
class VoiceDetector {
public:
    static constexpr int kWindowSamples = 512;

    virtual ~VoiceDetector() = default;
    // The probability that `window` (kWindowSamples samples) holds speech.
    virtual std::variant<float, VoiceDetectorError> speechProbability(std::span<const float> window) = 0;
};

using VoiceDetectorCreation = std::variant<std::unique_ptr<VoiceDetector>, VoiceDetectorError>;

} // namespace talvenor
