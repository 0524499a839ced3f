/*
 * Derives the mono formats of a sample-rate conversion from an input format, and counts how many
 * observations in a row show the same valid format.
 */
#include "audio/AudioInputFormat.h"

#include <cmath>

namespace talvenor {

namespace {

bool isPositiveFinite(double value)
{
    return std::isfinite(value) && value > 0;
}

} // namespace

AudioConversionFormats makeConversionFormats(const AudioStreamFormat &input, double targetSampleRate)
{
    if (input.channelCount == 0 || !isPositiveFinite(input.sampleRate))
        throw AudioRecordingStartupError::invalidInputFormat(input.sampleRate, input.channelCount);
    if (input.isInterleaved || input.commonFormat != AudioCommonFormat::float32)
        throw AudioRecordingStartupError::unsupportedInputPCMFormat(quint32(input.commonFormat), input.isInterleaved);
    if (!isPositiveFinite(targetSampleRate))
        throw AudioRecordingStartupError::audioConverterUnavailable(input.sampleRate);
    AudioConversionFormats formats;
    // The checks above leave only deinterleaved 32-bit float, so both are written as constants.
    // Stereo input at 48000 Hz with a target of 16000 gives mono 48000 in and mono 16000 out.
    formats.signature = {input.sampleRate, input.channelCount, AudioCommonFormat::float32, false};
    formats.monoInput = {input.sampleRate, 1, AudioCommonFormat::float32, false};
    formats.monoTarget = {targetSampleRate, 1, AudioCommonFormat::float32, false};
    return formats;
}

bool AudioInputBindingStabilityCounter::observe(bool boundDeviceMatches,
                                                const std::optional<AudioInputBufferFormatSignature> &signature)
{
    const bool valid = signature && boundDeviceMatches && signature->channelCount > 0
                    && isPositiveFinite(signature->sampleRate);
    if (!valid) {
        lastSignature.reset();
        matchCount = 0;
        return false;
    }
    // A changed format counts as the first match of its own run. With requiredMatches at 3, the
    // formats A, A, B, B, B count 1, 2, 1, 2, 3, and only the last call returns true.
    if (lastSignature && *lastSignature == *signature) {
        ++matchCount;
    } else {
        lastSignature = signature;
        matchCount = 1;
    }
    return matchCount >= requiredMatches;
}

} // namespace talvenor
