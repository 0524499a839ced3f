#pragma once

#include "audio/WhisperGainProcessor.h"

#include <memory>
#include <vector>

namespace talvenor {

class TextInsertionTarget;

// Everything a stopped capture hands to queuing: its samples and the decisions taken when it
// started.
struct CompletedCapture {
    std::vector<float> samples; // 16 kHz mono
    double duration = 0;        // seconds
    float peakAudioLevel = 0;
    AudioCaptureProcessingMode processingMode = AudioCaptureProcessingMode::standard; // fixed at start
    std::shared_ptr<TextInsertionTarget> insertionTarget;
};

} // namespace talvenor
