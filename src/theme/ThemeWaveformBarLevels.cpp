#include "theme/ThemeWaveformBarLevels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace talvenor::themeWaveformTokens {

namespace {

constexpr float kIdleBar = 0.06f;
constexpr float kQuietestBar = 0.08f;
constexpr float kTallestBar = 0.82f;
// The middle bars carry the voice and stand taller; the edges stay lower even when loud.
constexpr std::array<float, 6> kBarGainProfile{0.42f, 0.68f, 1.0f, 0.72f, 1.14f, 0.48f};
constexpr std::array<float, 6> kBarFloorProfile{0.18f, 0.28f, 0.42f, 0.30f, 0.40f, 0.20f};

float resampledProfile(const std::array<float, 6> &profile, int bar, int barCount)
{
    if (barCount <= 1)
        return profile[0];
    const float position = static_cast<float>(bar) / static_cast<float>(barCount - 1) * 5.0f;
    const int lower = std::min(static_cast<int>(std::floor(position)), 4);
    const float fraction = position - static_cast<float>(lower);
    return profile[static_cast<std::size_t>(lower)] * (1 - fraction) +
           profile[static_cast<std::size_t>(lower + 1)] * fraction;
}

} // namespace

std::vector<float> barLevels(std::span<const float> spectrum, int barCount, float level)
{
    const int n = std::max(1, barCount);
    std::vector<float> bars(static_cast<std::size_t>(n), kIdleBar);
    if (!std::isfinite(level) || level < 0.002f)
        return bars;

    const float levelOnly[] = {level};
    const std::span<const float> source = spectrum.empty() ? std::span<const float>(levelOnly) : spectrum;
    const int c = static_cast<int>(source.size());
    for (int i = 0; i < n; ++i) {
        const int s = std::clamp(static_cast<int>(std::floor(static_cast<double>(i) / n * c)), 0, c - 1);
        const int e = std::clamp(static_cast<int>(std::ceil(static_cast<double>(i + 1) / n * c)), s + 1, c);
        double sum = 0;
        for (int k = s; k < e; ++k)
            sum += source[static_cast<std::size_t>(k)];
        const float mean = static_cast<float>(sum / (e - s));
        const float h = std::pow(std::clamp(mean / 0.3f, 0.0f, 1.0f), 0.48f);
        bars[static_cast<std::size_t>(i)] = std::min(resampledProfile(kBarGainProfile, i, n) * h, 1.0f);
    }

    const float t = std::min((20.0f * std::log10(level) + 60.0f) / 48.0f, 1.0f);
    const float loudness = t > 0 ? std::pow(t, 0.55f) : 0.0f;
    for (int i = 0; i < n; ++i) {
        float &bar = bars[static_cast<std::size_t>(i)];
        bar = std::max(bar, resampledProfile(kBarFloorProfile, i, n) * loudness);
    }
    const float tallest = *std::max_element(bars.begin(), bars.end());
    if (tallest < kQuietestBar) {
        std::fill(bars.begin(), bars.end(), kIdleBar);
    } else if (tallest > kTallestBar) {
        // Compress from the top so a loud frame keeps its shape without filling the capsule.
        for (float &bar : bars)
            bar = std::clamp(std::min(bar, kTallestBar) * (tallest - kTallestBar) * 0.25f + bar * kTallestBar / tallest,
                             kIdleBar, kTallestBar);
    } else {
        for (float &bar : bars)
            bar = std::max(bar, kIdleBar);
    }
    return bars;
}

} // namespace talvenor::themeWaveformTokens
