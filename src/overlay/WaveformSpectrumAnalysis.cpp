/*
 * Turns a window of audio samples into bar heights. Samples are expected to pass conditionWindow()
 * first; analyze() then picks one of two recipes, which share computeMagnitudes() for the windowed
 * Fourier transform and differ in how they group and scale the bins. dbSixBands() maps fixed
 * speech bands to 0 to 1 on a decibel scale, while voiceBands() averages equal slices of a
 * configurable range. Window weights, transform and magnitudes are kept in the analyzer between
 * calls, so one instance must not be used by two threads at once.
 */
#include "overlay/WaveformSpectrumAnalysis.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <mutex>
#include <numbers>

namespace talvenor {

namespace {

// Edges are in hertz. The gain multiplies the finished 0 to 1 value, so a gain below 1 is also the
// highest bar that band can reach.
struct SpectrumBand {
    float low;
    float high;
    float visualGain;
};

// Speech's fundamental, its first formants, the region that carries most intelligibility and the
// sibilants; the gains even out how loud each region usually is so that no bar dominates.
constexpr std::array<SpectrumBand, 6> kDbSixBands{{
    {80, 250, 0.34f},
    {250, 500, 0.58f},
    {500, 1500, 1.58f},
    {1500, 2600, 1.18f},
    {2600, 4200, 1.25f},
    {4200, 7200, 0.24f},
}};

// The decibel range mapped to bar height: -72 and below gives 0, -41 gives 0.5, -10 and above
// gives 1.
constexpr float kDbMin = -72;
constexpr float kDbMax = -10;
// Below this RMS a conditioned window shows as silence.
constexpr float kSpectrumSilenceRMS = 0.002f;

// FFTW's planner keeps global state: plans are made and destroyed one at a time across every
// driver in the process. Executing a plan needs no lock.
std::mutex &fftwPlannerLock()
{
    static std::mutex lock;
    return lock;
}

float decibelsOfPositive(float x)
{
    // Written as a negation so that NaN is caught along with zero and the negative values left by
    // subtracting the noise floor. The floor of 1e-9 is -180 dB, far below kDbMin, so such input
    // ends as an empty bar.
    if (!(x >= 1e-9f))
        x = 1e-9f;
    return 20.0f * std::log10(x);
}

} // namespace

namespace waveformSpectrum {

float rms(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    // Summed in double so that small squares are not lost against a large running total in a long
    // window.
    double sum = 0;
    for (float sample : samples)
        sum += static_cast<double>(sample) * sample;
    return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

void conditionWindow(std::vector<float> &window, const WaveformSpectrumConfig &config)
{
    if (window.empty())
        return;
    const float level = rms(window);
    // The gate looks at the level before the gain, so raising displayGain does not let quieter
    // input through. One NaN sample makes the whole level NaN and clears the window, which keeps
    // it out of the transform.
    if (std::isnan(level) || level < config.minimumInputRMS) {
        std::fill(window.begin(), window.end(), 0.0f);
        return;
    }
    if (config.displayGain == 1.0f)
        return;
    for (float &sample : window)
        sample *= config.displayGain;
}

int levelStep(float level)
{
    if (!std::isfinite(level) || level < 0.002f)
        return 0;
    // Maps -60 to -12 dB onto 0 to 1, then rounds up to 16 steps. A level of 0.1 is -20 dB, so t
    // is 0.83 and the step 14; a level of 1 is capped at 16. The quietest level past the check
    // above, 0.002, already gives step 3, so steps 1 and 2 do not occur.
    const float t = (20.0f * std::log10(level) + 60.0f) / 48.0f;
    if (t < 0)
        return 0;
    return static_cast<int>(std::ceil(16.0f * std::min(t, 1.0f)));
}

} // namespace waveformSpectrum

SpectrumTransform::SpectrumTransform(int size)
    : m_size(std::max(size, 1))
{
    const std::lock_guard guard(fftwPlannerLock());
    m_data = reinterpret_cast<std::complex<float> *>(fftwf_alloc_complex(static_cast<std::size_t>(m_size)));
    // FFTW's complex type and std::complex<float> share one memory layout, which permits the cast.
    // The same buffer serves as input and output, so each run replaces the samples with the
    // spectrum and the buffer must be refilled before the next.
    auto *buffer = reinterpret_cast<fftwf_complex *>(m_data);
    // Estimated, not measured: measuring would overwrite the buffer and take far longer than the
    // few microseconds a small transform costs either way.
    m_plan = fftwf_plan_dft_1d(m_size, buffer, buffer, FFTW_FORWARD, FFTW_ESTIMATE);
}

SpectrumTransform::~SpectrumTransform()
{
    // Covers the plan's destruction, which touches the planner's global state. The plan goes
    // before the buffer it refers to.
    const std::lock_guard guard(fftwPlannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_plan));
    fftwf_free(m_data);
}

void SpectrumTransform::run()
{
    fftwf_execute(static_cast<fftwf_plan>(m_plan));
}

bool WaveformSpectrumAnalyzer::isUsableSize(int fftSize)
{
    // Accepts powers of two from 2 up: 1024 passes, 1000 does not. The first test also keeps
    // negative sizes from the unsigned cast, and size 1 from a zero divisor in the window formula.
    return fftSize >= 2 && std::has_single_bit(static_cast<unsigned>(fftSize));
}

std::vector<float> WaveformSpectrumAnalyzer::analyze(std::span<const float> conditioned,
                                                     const WaveformSpectrumConfig &config)
{
    return config.recipe == WaveformSpectrumConfig::Recipe::dbSixBands ? dbSixBands(conditioned, config)
                                                                       : voiceBands(conditioned, config);
}

void WaveformSpectrumAnalyzer::computeMagnitudes(std::span<const float> conditioned, int fftSize, float scale)
{
    // Weights, plan and magnitudes depend on the size alone, so they are rebuilt just when it
    // changes.
    if (m_preparedSize != fftSize) {
        m_hann.resize(static_cast<std::size_t>(fftSize));
        // Dividing by size minus one makes the Hann window reach zero at both ends: size 4 gives
        // the weights 0, 0.75, 0.75, 0.
        const double denominator = fftSize - 1;
        for (int m = 0; m < fftSize; ++m)
            m_hann[static_cast<std::size_t>(m)] =
                static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * m / denominator));
        m_transform = std::make_unique<SpectrumTransform>(fftSize);
        // Exactly half the size: a read past the last bin is a fault a sanitizer must see.
        m_magnitudes = std::vector<float>(static_cast<std::size_t>(fftSize / 2));
        m_preparedSize = fftSize;
    }
    // Longer input keeps its end, the latest samples: 1500 samples at size 1024 lose the first
    // 476. Shorter input fills the front, and the rest is set to zero, which also clears the
    // previous spectrum from the buffer.
    const std::size_t size = static_cast<std::size_t>(fftSize);
    const std::span<const float> newest =
        conditioned.size() > size ? conditioned.subspan(conditioned.size() - size) : conditioned;
    auto data = m_transform->data();
    for (std::size_t m = 0; m < size; ++m)
        data[m] = m < newest.size() ? std::complex<float>(newest[m] * m_hann[m], 0.0f) : std::complex<float>();
    m_transform->run();
    for (std::size_t k = 0; k < m_magnitudes.size(); ++k)
        m_magnitudes[k] = std::abs(data[k]) * scale;
}

WaveformSpectrumAnalyzer::BinRange WaveformSpectrumAnalyzer::dbBandBins(std::size_t band,
                                                                     const WaveformSpectrumConfig &config)
{
    // Returns an inclusive range. At 16000 Hz and size 1024 a bin is 15.625 Hz wide, so 80 to 250
    // Hz becomes bins 5 to 16. Bin 0, the constant offset, is left out wherever the transform has
    // other bins.
    const float nyquist = 0.5f * config.sampleRate;
    const float binWidth = config.sampleRate / static_cast<float>(config.fftSize);
    const int lastBin = config.fftSize / 2 - 1;
    const float lo = std::clamp(kDbSixBands[band].low, 0.0f, nyquist);
    const float hi = std::clamp(kDbSixBands[band].high, lo, nyquist);
    int start = std::max(1, std::min(lastBin, static_cast<int>(std::floor(lo / binWidth))));
    int end = std::max(start + 1, std::min(lastBin, static_cast<int>(std::ceil(hi / binWidth))));
    // Small transforms have fewer bins than the bands assume: keep the range on real bins.
    end = std::min(end, lastBin);
    // At size 2 lastBin is 0, so end drops to 0 and start has to follow it, or the range would be
    // inverted.
    start = std::min(start, end);
    return {start, end};
}

WaveformSpectrumAnalyzer::BinRange WaveformSpectrumAnalyzer::voiceBandBins(std::size_t band,
                                                                        const WaveformSpectrumConfig &config)
{
    // Returns a half-open range, unlike dbBandBins(). With 100 to 4100 Hz in 8 bands at 16000 Hz
    // and size 1024, band 0 covers 100 to 600 Hz and gets bins 6 up to but not including 39; band
    // 1 starts at bin 38. Rounding outwards lets neighbours share a bin and leaves no gap.
    const float nyquist = 0.5f * config.sampleRate;
    const float lo = std::max(0.0f, std::min(nyquist, config.lowHz));
    const float hi = std::min(config.highHz, nyquist);
    const float binWidth = config.sampleRate / static_cast<float>(config.fftSize);
    const int half = config.fftSize / 2;
    const float bandCount = static_cast<float>(config.bandCount);
    const int lowBin = std::max(1, std::min(half - 1, static_cast<int>(std::floor(lo / binWidth))));
    const int highBin = std::max(lowBin + 1, std::min(half - 1, static_cast<int>(std::ceil(hi / binWidth))));
    const float edgeLow = lo + (hi - lo) * static_cast<float>(band) / bandCount;
    const float edgeHigh = lo + (hi - lo) * static_cast<float>(band + 1) / bandCount;
    int first = std::max(lowBin, std::min(highBin - 1, static_cast<int>(std::floor(edgeLow / binWidth))));
    int last = std::max(first + 1, std::min(highBin, static_cast<int>(std::ceil(edgeHigh / binWidth))));
    // A two-point transform has a single bin: the range stays on it.
    last = std::min(last, half);
    // At size 2 last becomes 1, so first moves to 0 and the range still holds one bin.
    first = std::min(first, last - 1);
    return {first, last};
}

std::vector<float> WaveformSpectrumAnalyzer::dbSixBands(std::span<const float> conditioned,
                                                        const WaveformSpectrumConfig &config)
{
    const std::size_t zeroCount = static_cast<std::size_t>(std::max(config.bandCount, 0));
    // The negated comparison also rejects a NaN sample rate.
    if (!isUsableSize(config.fftSize) || !(config.sampleRate > 0) || conditioned.empty())
        return std::vector<float>(zeroCount, 0.0f);
    const float r = waveformSpectrum::rms(conditioned);
    if (!std::isfinite(r) || r < kSpectrumSilenceRMS)
        return std::vector<float>(zeroCount, 0.0f);
    // Quiet input dims all bars together. An RMS of 0.01 is -40 dB, so e is 0.42 and the factor
    // 0.83; from -36 dB up it is 1. The silence check above keeps e positive.
    const float e = (20.0f * std::log10(r) + 60.0f) / 48.0f;
    const float loudness = e >= 1.0f ? 1.0f : std::min(1.0f, 2.0f * e);

    const int fftSize = config.fftSize;
    // Dividing by the size keeps magnitudes comparable across transform sizes, which the fixed
    // decibel range relies on.
    computeMagnitudes(conditioned, fftSize, 1.0f / static_cast<float>(fftSize));

    const std::size_t count = std::min(zeroCount, kDbSixBands.size());
    std::vector<float> bands(count, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        const auto [start, end] = dbBandBins(i, config);
        float peak = 0;
        double squares = 0;
        for (int k = start; k <= end; ++k) {
            const float magnitude = m_magnitudes[static_cast<std::size_t>(k)];
            peak = std::max(peak, magnitude);
            squares += static_cast<double>(magnitude) * magnitude;
        }
        const float bandRMS = static_cast<float>(std::sqrt(squares / (end - start + 1)));
        // The peak lets a single strong tone show in a wide band, while the band's RMS, weighted
        // more, steadies the bar.
        const float x = 0.28f * peak + 0.72f * bandRMS - config.noiseFloor;
        const float n = std::clamp((decibelsOfPositive(x) - kDbMin) / (kDbMax - kDbMin), 0.0f, 1.0f);
        // The exponent lifts the middle of the range: n of 0.5 becomes 0.61, and the 250 to 500 Hz
        // gain of 0.58 makes that 0.35 at full loudness.
        bands[i] = std::max(0.0f, std::min(1.0f, std::pow(n, 0.72f) * kDbSixBands[i].visualGain * loudness));
    }
    return bands;
}

std::vector<float> WaveformSpectrumAnalyzer::voiceBands(std::span<const float> conditioned,
                                                        const WaveformSpectrumConfig &config)
{
    if (config.bandCount < 1)
        return {};
    const std::size_t bandCount = static_cast<std::size_t>(config.bandCount);
    if (!isUsableSize(config.fftSize) || !(config.sampleRate > 0))
        return std::vector<float>(bandCount, 0.0f);
    const float nyquist = 0.5f * config.sampleRate;
    const float lo = std::max(0.0f, std::min(nyquist, config.lowHz));
    const float hi = std::min(config.highHz, nyquist);
    // Holds when lowHz is at or above half the sample rate, since both edges then meet there, and
    // when the configured range is reversed. Each band would have no width.
    if (!(hi > lo))
        return std::vector<float>(bandCount, 0.0f);

    const int fftSize = config.fftSize;
    // Unscaled here, so magnitudes grow with the transform size and noiseFloor applies in those
    // units. The bands are not capped at 1 as in dbSixBands().
    computeMagnitudes(conditioned, fftSize, 1.0f);

    std::vector<float> bands(bandCount, 0.0f);
    for (std::size_t i = 0; i < bandCount; ++i) {
        const auto [s, e] = voiceBandBins(i, config);
        double sum = 0;
        // Stops before e, matching the half-open range, and the divisor below is e - s for the
        // same reason.
        for (int k = s; k < e; ++k)
            sum += m_magnitudes[static_cast<std::size_t>(k)];
        const float mean = e > s ? static_cast<float>(sum / (e - s)) : 0.0f;
        bands[i] = std::max(0.0f, mean - config.noiseFloor);
    }
    return bands;
}

} // namespace talvenor
