#pragma once

#include "audio/AudioInputFormat.h"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace talvenor {

class SampleRateConverter;

// The mono resampler of one tap format. Its filter state carries from block to block, so
// block boundaries add no clicks and lose no samples.
//
// Thread contract: used only by the one thread that drains the tap (under the recorder's
// input-processing lock).
struct AudioInputConversionContext {
    AudioInputBufferFormatSignature signature;
    AudioStreamFormat monoInputFormat;
    AudioStreamFormat targetFormat;
    std::shared_ptr<SampleRateConverter> converter;

    // Throws TranscriptionError when the converter fails.
    std::vector<float> convertChannel(std::span<const float> samples) const;
    // ⌈n × target / input⌉ + 32 frames.
    static std::size_t outputCapacity(std::size_t inputFrames, double inputSampleRate, double targetSampleRate);
};

// One per prepared engine: the conversion context of its tap format, built once and reused
// while the format stays the same.
class AudioInputConversionContextCache {
public:
    explicit AudioInputConversionContextCache(double targetSampleRate = 16000.0)
        : m_targetSampleRate(targetSampleRate)
    {
    }

    // Throws AudioRecordingStartupError (and records it as the last failure).
    AudioInputConversionContext context(const AudioStreamFormat &format);
    std::exception_ptr lastFailure() const;

private:
    const double m_targetSampleRate;
    mutable std::mutex m_lock;
    std::optional<AudioInputConversionContext> m_cachedContext; // guarded by m_lock
    std::exception_ptr m_lastFailure;                           // guarded by m_lock
};

} // namespace talvenor
