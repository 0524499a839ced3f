#pragma once

namespace talvenor {

// How a waveform's spectrum is computed. Every waveform uses standard() or whisper(); the other
// values stay adjustable for analysis experiments and tests.
struct WaveformSpectrumConfig {
    enum class Recipe {
        // Equal-width linear bands between lowHz and highHz, raw magnitudes.
        voiceBands,
        // Six fixed bands from 80 to 7200 Hz mapped through decibels with per-band weights.
        dbSixBands,
    };

    float sampleRate = 16000;
    // A power of two of at least 2, or every spectrum is zero.
    int fftSize = 1024;
    float lowHz = 80;
    float highHz = 8000;
    float noiseFloor = 0;
    // Not negative.
    int bandCount = 6;
    Recipe recipe = Recipe::dbSixBands;
    // Applied to every sample once the window passed the silence gate.
    float displayGain = 4.0f;
    // RMS below which a window counts as silence (-58 dBFS for standard()).
    float minimumInputRMS = 0.00125893f;

    static WaveformSpectrumConfig standard() { return {}; }
    // Quiet speech: no amplification and no silence gate.
    static WaveformSpectrumConfig whisper()
    {
        WaveformSpectrumConfig config;
        config.displayGain = 1.0f;
        config.minimumInputRMS = 0;
        return config;
    }

    bool operator==(const WaveformSpectrumConfig &) const = default;
};

} // namespace talvenor
