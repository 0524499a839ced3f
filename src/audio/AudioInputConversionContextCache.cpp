/*
 * Builds the mono resampler for an input format and hands out contexts that share it until the
 * format changes. A caller gets a context from the cache, then passes each block to
 * convertChannel, which sizes the output, converts and trims.
 */
#include "audio/AudioInputConversionContextCache.h"

#include "audio/AudioCaptureInvalidation.h"
#include "audio/SampleRateConverter.h"

#include <cmath>

namespace talvenor {

std::size_t AudioInputConversionContext::outputCapacity(std::size_t inputFrames, double inputSampleRate,
                                                        double targetSampleRate)
{
    // For 480 frames from 48000 to 16000 Hz this gives 160 + 32 = 192. The spare frames leave room
    // when the converter returns more than the plain ratio.
    return std::size_t(std::ceil(double(inputFrames) * targetSampleRate / inputSampleRate)) + 32;
}

std::vector<float> AudioInputConversionContext::convertChannel(std::span<const float> samples) const
{
    if (!converter || samples.size() > 0xFFFFFFFFu)
        throw AudioRecordingStartupError::audioConverterUnavailable(monoInputFormat.sampleRate);
    std::vector<float> output(outputCapacity(samples.size(), monoInputFormat.sampleRate, targetFormat.sampleRate));
    const int frames = converter->convert(samples, output);
    if (frames < 0)
        throw TranscriptionError::audioFormatError(QStringLiteral("Microphone sample-rate conversion failed"));
    // The buffer was sized for the largest expected result; cutting it to the returned count drops
    // the unused tail.
    output.resize(std::size_t(frames));
    return output;
}

AudioInputConversionContext AudioInputConversionContextCache::context(const AudioStreamFormat &format)
{
    std::lock_guard lock(m_lock);
    const AudioInputBufferFormatSignature signature{format.sampleRate, format.channelCount, format.commonFormat,
                                                    format.isInterleaved};
    // The returned copy shares the converter through its shared_ptr, so the filter state carries
    // on between calls.
    if (m_cachedContext && m_cachedContext->signature == signature)
        return *m_cachedContext;
    try {
        const AudioConversionFormats formats = makeConversionFormats(format, m_targetSampleRate);
        std::shared_ptr<SampleRateConverter> converter =
            SampleRateConverter::create(formats.monoInput.sampleRate, formats.monoTarget.sampleRate);
        if (!converter)
            throw AudioRecordingStartupError::audioConverterUnavailable(format.sampleRate);
        // Assigned only once the converter exists, so a failed build leaves the previous context
        // in place for its own format.
        m_cachedContext = AudioInputConversionContext{formats.signature, formats.monoInput, formats.monoTarget,
                                                      std::move(converter)};
        // A successful build clears the failure; a cache hit above returns earlier and leaves it
        // as it was.
        m_lastFailure = nullptr;
        return *m_cachedContext;
    } catch (...) {
        m_lastFailure = std::current_exception();
        throw;
    }
}

std::exception_ptr AudioInputConversionContextCache::lastFailure() const
{
    std::lock_guard lock(m_lock);
    return m_lastFailure;
}

} // namespace talvenor
