#pragma once

#include "overlay/WaveformSpectrumConfig.h"

#include <complex>
#include <memory>
#include <span>
#include <vector>

namespace talvenor {

namespace waveformSpectrum {

// Root mean square, accumulated in double precision; 0 for an empty window.
float rms(std::span<const float> samples);

// The silence gate and gain: zeros when the raw RMS is below the configuration's minimum (or not
// a number), else the samples times displayGain. Works in place.
void conditionWindow(std::vector<float> &window, const WaveformSpectrumConfig &config);

// One linear level as a step from 0 to 16: 0 below 0.002 (or not finite), 3 at 0.002, 16 from
// about 0.178 up.
int levelStep(float level);

} // namespace waveformSpectrum

// The unnormalised forward complex transform X[k] = sum x[n] e^(-2 pi i k n / N) of one fixed
// length, in single precision, computed by FFTW. The data lives in the transform's own aligned
// buffer so that the plan made for it applies. Not for use from two threads at once.
class SpectrumTransform {
public:
    explicit SpectrumTransform(int size);
    ~SpectrumTransform();
    SpectrumTransform(const SpectrumTransform &) = delete;
    SpectrumTransform &operator=(const SpectrumTransform &) = delete;

    int size() const { return m_size; }
    std::span<std::complex<float>> data() { return {m_data, static_cast<std::size_t>(m_size)}; }
    // Transforms data() in place.
    void run();

private:
    int m_size;
    std::complex<float> *m_data = nullptr;
    void *m_plan = nullptr;
};

// The band reduction of a conditioned window. Keeps the Hann table, the transform and the
// magnitudes of the last FFT size between calls, so steady analysis allocates nothing but its
// result. One thread at a time.
class WaveformSpectrumAnalyzer {
public:
    // The recipe the configuration names.
    std::vector<float> analyze(std::span<const float> conditioned, const WaveformSpectrumConfig &config);

    // The six fixed bands, in 0...1; at most min(bandCount, 6) values, or bandCount zeros for a
    // degenerate configuration, an empty window or a window below 0.002 RMS.
    std::vector<float> dbSixBands(std::span<const float> conditioned, const WaveformSpectrumConfig &config);
    // bandCount equal-width bands of mean raw magnitude less the noise floor.
    std::vector<float> voiceBands(std::span<const float> conditioned, const WaveformSpectrumConfig &config);

    static bool isUsableSize(int fftSize);

    // The bins a band reads: closed for dbSixBands, half-open (last excluded) for voiceBands.
    // Always within the fftSize / 2 magnitudes of a usable size.
    struct BinRange {
        int first = 0;
        int last = 0;
        bool operator==(const BinRange &) const = default;
    };
    static BinRange dbBandBins(std::size_t band, const WaveformSpectrumConfig &config);
    static BinRange voiceBandBins(std::size_t band, const WaveformSpectrumConfig &config);
    static constexpr std::size_t kDbBandCount = 6;

private:
    // Hann-windows the newest fftSize samples into the transform, runs it and fills m_magnitudes
    // (bins 0 to fftSize/2 - 1) scaled by `scale`.
    void computeMagnitudes(std::span<const float> conditioned, int fftSize, float scale);

    int m_preparedSize = 0;
    std::vector<float> m_hann;
    std::unique_ptr<SpectrumTransform> m_transform;
    std::vector<float> m_magnitudes;
};

} // namespace talvenor
