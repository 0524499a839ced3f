/*
 * Hands capture blocks through as copies in standard mode, or runs them through an automatic gain
 * in whisper mode. The gain path measures a block's RMS, derives the gain that would reach the
 * target, moves the current gain part of the way there, then scales and limits each sample. The
 * gain lives on in the processor, so blocks must come in capture order.
 */
#include "audio/WhisperGainProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvenor {

namespace {
constexpr float kSmallestPositive = std::numeric_limits<float>::min();
}

QString processingModeName(AudioCaptureProcessingMode mode)
{
    return mode == AudioCaptureProcessingMode::whisper ? QStringLiteral("whisper") : QStringLiteral("standard");
}

const WhisperGainConfiguration &WhisperGainConfiguration::standard()
{
    static const WhisperGainConfiguration configuration;
    return configuration;
}

float WhisperGainProcessor::blockRMS(std::span<const float> block)
{
    if (block.empty())
        return 0.0f;
    float sum = 0.0f;
    for (float sample : block) {
        // One NaN or infinity would spoil the sum and, through it, the gain kept for later blocks.
        if (std::isfinite(sample))
            sum += sample * sample;
    }
    return std::sqrt(sum / float(block.size()));
}

std::vector<float> WhisperGainProcessor::process(std::span<const float> block)
{
    if (block.empty())
        return {};
    const auto &c = m_configuration;
    const float level = blockRMS(block);
    float desired = 1.0f;
    // A level of 0.01 asks for a gain of about 3.98; 0.002 would ask for 19.9 and is capped at
    // 7.94; 0.1 would ask for 0.4 and is raised to 1. Below the noise floor the goal stays 1, so
    // near silence is not amplified.
    if (level >= c.noiseFloorRMS)
        desired = std::min(std::max(c.targetRMS / std::max(level, kSmallestPositive), 1.0f), c.maximumGain);
    const float timeConstant = std::max(desired < m_currentGain ? c.gainDecreaseTime : c.gainIncreaseTime, kSmallestPositive);
    const float blockSeconds = float(block.size()) / c.sampleRate;
    // The step depends on the block's length: 1600 samples last 0.1 s, which closes about 33% of
    // the gap when rising (0.25 s) and 86% when falling (0.05 s).
    m_currentGain += (desired - m_currentGain) * (1.0f - std::exp(-blockSeconds / timeConstant));

    std::vector<float> output(block.size());
    for (std::size_t i = 0; i < block.size(); ++i)
        output[i] = limit(block[i] * m_currentGain);
    return output;
}

float WhisperGainProcessor::limit(float y) const
{
    if (!std::isfinite(y))
        return 0.0f;
    const float threshold = m_configuration.limiterThreshold;
    const float magnitude = std::fabs(y);
    if (magnitude <= threshold)
        return y;
    const float knee = std::max(1.0f - threshold, kSmallestPositive);
    // The curve leaves the threshold with slope 1, so there is no jump; a magnitude of 1.0 comes
    // out near 0.974.
    const float bent = std::min(1.0f, threshold + knee * std::tanh((magnitude - threshold) / knee));
    return std::copysign(bent, y);
}

AudioCaptureSampleProcessor::AudioCaptureSampleProcessor(AudioCaptureProcessingMode mode)
    : m_mode(mode)
{
    if (mode == AudioCaptureProcessingMode::whisper)
        m_whisperProcessor.emplace();
}

std::vector<float> AudioCaptureSampleProcessor::apply(std::span<const float> block)
{
    if (m_whisperProcessor)
        return m_whisperProcessor->process(block);
    return {block.begin(), block.end()};
}

} // namespace talvenor
