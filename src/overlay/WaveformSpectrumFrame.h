#pragma once

#include <vector>

namespace talvenor {

// What one waveform draws at one moment: the microphone's level and the band spectrum.
struct WaveformSpectrumFrame {
    float level = 0;
    std::vector<float> spectrum;

    // Level 0 and six zero bands.
    static WaveformSpectrumFrame silent() { return {0, std::vector<float>(6, 0.0f)}; }

    bool operator==(const WaveformSpectrumFrame &) const = default;
};

} // namespace talvenor
