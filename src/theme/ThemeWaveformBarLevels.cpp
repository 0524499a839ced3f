/*
 * Turns a spectrum and a microphone level into bar heights for one frame. Each bar averages its
 * share of the bands, bends that mean upwards and scales it by a gain; a floor that grows with the
 * level then keeps bars up when their bands are weak. A last pass over the whole set drops it to
 * idle or fits it between the idle and tallest heights. No state is kept between calls.
 */
#include "theme/ThemeWaveformBarLevels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace talvenor::themeWaveformTokens {

namespace {

// Serves both as the height of a resting bar and as the lowest height a bar in an active frame can
// have.
constexpr float kIdleBar = 0.06f;
constexpr float kQuietestBar = 0.08f;
constexpr float kTallestBar = 0.82f;
// The middle bars carry the voice and stand taller; the edges stay lower even when loud.
constexpr std::array<double, 6> kBarGainProfile{0.42, 0.68, 1.0, 0.72, 1.14, 0.48};
constexpr std::array<double, 6> kBarFloorProfile{0.18, 0.28, 0.42, 0.30, 0.40, 0.20};

} // namespace

std::vector<float> barLevels(std::span<const float> spectrum, int barCount, float level)
{
    const int n = std::max(1, barCount);
    const std::vector<double> gains = resampleWaveformProfile(kBarGainProfile, n);
    std::vector<float> bars(static_cast<std::size_t>(n), kIdleBar);
    // Also turns away zero and negative levels, so the logarithm further down gets a positive
    // number.
    if (!std::isfinite(level) || level < 0.002f)
        return bars;

    const float levelOnly[] = {level};
    const std::span<const float> source = spectrum.empty() ? std::span<const float>(levelOnly) : spectrum;
    const int c = static_cast<int>(source.size());
    for (int i = 0; i < n; ++i) {
        // Bars may share a band: with 4 bars over 6 bands, bar 0 covers bands 0 and 1, and bar 1
        // covers bands 1 and 2. The end is held at least one past the start, so the mean never
        // divides by zero, even with more bars than bands.
        const int s = std::clamp(static_cast<int>(std::floor(static_cast<double>(i) / n * c)), 0, c - 1);
        const int e = std::clamp(static_cast<int>(std::ceil(static_cast<double>(i + 1) / n * c)), s + 1, c);
        double sum = 0;
        for (int k = s; k < e; ++k)
            sum += source[static_cast<std::size_t>(k)];
        const float mean = static_cast<float>(sum / (e - s));
        // A mean of 0.3 already counts as full height, and the exponent lifts quiet bands: 0.075
        // becomes 0.25, then about 0.51.
        const float h = std::pow(std::clamp(mean / 0.3f, 0.0f, 1.0f), 0.48f);
        bars[static_cast<std::size_t>(i)] = std::min(static_cast<float>(gains[static_cast<std::size_t>(i)]) * h, 1.0f);
    }

    // Maps decibels to 0...1, with -60 dB at 0 and -12 dB at 1. A level of 0.01 is -40 dB, giving
    // 20 / 48 = 0.42 and a loudness of about 0.62.
    const float t = (20.0f * std::log10(level) + 60.0f) / 48.0f;
    if (!(t > 0)) {
        std::fill(bars.begin(), bars.end(), kIdleBar);
        return bars;
    }
    const float loudness = std::pow(std::min(t, 1.0f), 0.55f);
    const std::vector<double> floors = resampleWaveformProfile(kBarFloorProfile, n);
    for (int i = 0; i < n; ++i) {
        float &bar = bars[static_cast<std::size_t>(i)];
        bar = std::max(bar, static_cast<float>(floors[static_cast<std::size_t>(i)]) * loudness);
    }
    // The tallest bar decides for the whole set, so bars keep their relation to each other. If it
    // is 1.0, a bar of 0.5 becomes 0.5 × 0.18 × 0.25 + 0.5 × 0.82 = 0.4325.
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

std::vector<double> resampleWaveformProfile(std::span<const double> profile, int count)
{
    const std::size_t k = profile.size();
    // One value has no spacing, and the division by count - 1 below needs at least two.
    if (count < 2 || k < 2)
        return std::vector<double>(static_cast<std::size_t>(std::max(1, count)), k == 0 ? 1.0 : profile[0]);
    std::vector<double> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // For 4 values over 6 entries, i = 1 lands at 1.67, two thirds of the way from entry 1 to
        // entry 2.
        const double position = static_cast<double>(i) / (count - 1) * static_cast<double>(k - 1);
        const auto lower = static_cast<std::size_t>(std::floor(position));
        const std::size_t upper = std::min(lower + 1, k - 1);
        values[static_cast<std::size_t>(i)] =
            profile[lower] + (profile[upper] - profile[lower]) * (position - static_cast<double>(lower));
    }
    return values;
}

} // namespace talvenor::themeWaveformTokens
