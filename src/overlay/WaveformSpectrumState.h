#pragma once

#include "overlay/WaveformSpectrumAnalysis.h"
#include "overlay/WaveformSpectrumConfig.h"
#include "overlay/WaveformSpectrumFrame.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace talvenor {

// The analysis side of a waveform: a short rolling buffer of the newest samples, the latest
// analysed spectrum and level (the target) and the smoothed values handed to the display.
// Every reset and every real configuration change starts a new generation; work stamped with an
// older one leaves no trace, so no sound of a previous recording reaches a new waveform.
//
// Thread contract: process() from one thread at a time (the driver's worker); everything else
// from any thread (the main thread in practice). A lock guards the fields; the transform and the
// band reduction run outside it on private copies.
class WaveformSpectrumState {
public:
    explicit WaveformSpectrumState(WaveformSpectrumConfig config);

    std::uint64_t generation() const;
    WaveformSpectrumConfig configuration() const;

    // Buffers and analyses one block stamped with `stamp`; nothing when the stamp is stale.
    void process(std::span<const float> block, std::uint64_t stamp);

    // One display step: every displayed value moves a fixed share of the way to its target
    // (0.25 for dbSixBands, 0.42 for voiceBands).
    WaveformSpectrumFrame nextFrame();
    void reset();
    // Nothing at all for an unchanged configuration, so it may be called on every display tick.
    void updateConfiguration(const WaveformSpectrumConfig &config);

    // For inspection.
    WaveformSpectrumFrame target() const;
    std::size_t bufferedSampleCount() const;

private:
    void clearLocked();

    mutable std::mutex m_lock;
    std::uint64_t m_generation = 0;
    WaveformSpectrumConfig m_config;
    std::vector<float> m_rollingSamples;
    std::vector<float> m_targetSpectrum;
    std::vector<float> m_displayedSpectrum;
    float m_targetLevel = 0;
    float m_displayedLevel = 0;

    // Used by process() only, outside the lock.
    std::vector<float> m_window;
    WaveformSpectrumAnalyzer m_analyzer;
};

} // namespace talvenor
