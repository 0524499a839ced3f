#pragma once

#include "audio/WhisperGainProcessor.h"
#include "core/TextDisplayMode.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace talvenor {

class CapturedModelConfiguration;
class LiveTranscriptionDeliveryState;
class TextInsertionTarget;

// Everything a stopped capture hands to queuing: its samples and the decisions taken when it
// started.
struct CompletedCapture {
    std::vector<float> samples; // 16 kHz mono
    double duration = 0;        // seconds
    float peakAudioLevel = 0;
    AudioCaptureProcessingMode processingMode = AudioCaptureProcessingMode::standard; // fixed at start
    std::shared_ptr<const CapturedModelConfiguration> modelConfiguration;
    std::optional<QUuid> accelerationID; // its segmentation session, released at stop
    std::optional<QUuid> takeID;         // decided at its start when its audio was kept meanwhile
    std::shared_ptr<TextInsertionTarget> insertionTarget;
    std::shared_ptr<LiveTranscriptionDeliveryState> liveDelivery;
    TextDisplayMode textDisplayMode = TextDisplayMode::whileSpeaking;
    bool characterByCharacterEnabled = false;
};

} // namespace talvenor
