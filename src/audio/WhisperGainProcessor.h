#pragma once

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace talvenor {

enum class AudioCaptureProcessingMode { standard, whisper };

QString processingModeName(AudioCaptureProcessingMode mode);

// The one gain configuration of whisper mode, for 16 kHz mono blocks.
struct WhisperGainConfiguration {
    float sampleRate = 16000.0f;
    float targetRMS = 0.03981072f;     // -28 dBFS
    float noiseFloorRMS = 0.00125893f; // -58 dBFS
    float maximumGain = 7.943282f;     // +18 dB
    float gainIncreaseTime = 0.25f;    // seconds
    float gainDecreaseTime = 0.05f;    // seconds
    float limiterThreshold = 0.8912509f; // -1 dBFS

    static const WhisperGainConfiguration &standard();
};

// Automatic gain with a soft limiter; the gain carries over from block to block.
// One capture's blocks arrive strictly one after another, so it has no lock.
class WhisperGainProcessor {
public:
    explicit WhisperGainProcessor(const WhisperGainConfiguration &configuration = WhisperGainConfiguration::standard())
        : m_configuration(configuration)
    {
    }

    std::vector<float> process(std::span<const float> block);
    float currentGain() const { return m_currentGain; }

    // The block level: finite samples count in the sum, every sample in the divisor.
    static float blockRMS(std::span<const float> block);

private:
    float limit(float sample) const;

    WhisperGainConfiguration m_configuration;
    float m_currentGain = 1.0f;
};

// Applies the capture's processing mode to each delivered block.
class AudioCaptureSampleProcessor {
public:
    explicit AudioCaptureSampleProcessor(AudioCaptureProcessingMode mode);

    AudioCaptureProcessingMode mode() const { return m_mode; }
    const std::optional<WhisperGainProcessor> &whisperProcessor() const { return m_whisperProcessor; }
    std::vector<float> apply(std::span<const float> block);

private:
    AudioCaptureProcessingMode m_mode;
    std::optional<WhisperGainProcessor> m_whisperProcessor;
};

} // namespace talvenor
