#pragma once

#include "audio/AudioRecordingStartupError.h"

#include <QtGlobal>

#include <optional>

namespace talvenor {

// Sample layouts by their common-format codes (1 is 32-bit float).
enum class AudioCommonFormat : quint32 { other = 0, float32 = 1, float64 = 2, int16 = 3, int32 = 4 };

// The format of a buffer as the capture backend delivers it.
struct AudioStreamFormat {
    double sampleRate = 0;
    quint32 channelCount = 0;
    AudioCommonFormat commonFormat = AudioCommonFormat::float32;
    bool isInterleaved = false;
};

// Identity of the input tap's format. A sample rate that is not a number equals nothing.
struct AudioInputBufferFormatSignature {
    double sampleRate = 0;
    quint32 channelCount = 0;
    AudioCommonFormat commonFormat = AudioCommonFormat::float32;
    bool isInterleaved = false;

    friend bool operator==(const AudioInputBufferFormatSignature &a, const AudioInputBufferFormatSignature &b)
    {
        return a.sampleRate == b.sampleRate && a.channelCount == b.channelCount && a.commonFormat == b.commonFormat
            && a.isInterleaved == b.isInterleaved;
    }
};

struct AudioConversionFormats {
    AudioInputBufferFormatSignature signature;
    AudioStreamFormat monoInput;
    AudioStreamFormat monoTarget;
};

// Validates the input format and derives the mono formats of the conversion.
// Throws AudioRecordingStartupError.
AudioConversionFormats makeConversionFormats(const AudioStreamFormat &input, double targetSampleRate);

// Waits for the input binding and format to settle: `requiredMatches` equal valid
// observations in a row count as stable.
struct AudioInputBindingStabilityCounter {
    int requiredMatches = 1;
    std::optional<AudioInputBufferFormatSignature> lastSignature;
    int matchCount = 0;

    bool observe(bool boundDeviceMatches, const std::optional<AudioInputBufferFormatSignature> &signature);
};

} // namespace talvenor
