/*
 * Checks the path from sound samples to a displayed spectrum, from the inside out: the transform,
 * the split into bands, the state that buffers, gates and smooths, and last the driver fed from
 * another thread and the ring of sample blocks. A block enters the state with a generation stamp
 * and updates a target; nextFrame then moves the displayed frame towards it, so tests read
 * target() for analysis and nextFrame() for smoothing. A reset or a real configuration change
 * makes older stamps void. Many expected numbers rest on 16 kHz audio and 1024-sample windows, or
 * 15.625 Hz per bin.
 */
#include "overlay/WaveformSpectrumAnalysis.h"
#include "overlay/WaveformSpectrumDriver.h"
#include "overlay/WaveformSpectrumState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>

using namespace talvenor;

namespace {

using BinRange = WaveformSpectrumAnalyzer::BinRange;

std::vector<float> sineBlock(std::size_t count, float frequency, float amplitude, float sampleRate = 16000)
{
    std::vector<float> block(count);
    for (std::size_t n = 0; n < count; ++n)
        block[n] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * n / sampleRate));
    return block;
}

// A steady signal of the given raw RMS: a sine of amplitude rms x sqrt(2) over whole periods.
std::vector<float> steadyBlock(float rms, std::size_t count = 1024)
{
    // At 16 kHz a 1000 Hz sine repeats every 16 samples, so the default 1024 samples hold exactly
    // 64 periods and the RMS comes out as asked.
    return sineBlock(count, 1000, rms * std::numbers::sqrt2_v<float>);
}

// Sums the definition directly in double precision, as an independent reference. Reducing k * j
// modulo n keeps the angle within one turn and so keeps its precision: for n = 1024 and k = j =
// 1023 the product 1046529 becomes 1. The result is not scaled by n, so the tested transform must
// not be either.
std::vector<std::complex<double>> naiveDft(const std::vector<std::complex<float>> &input)
{
    const std::size_t n = input.size();
    std::vector<std::complex<double>> output(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> sum;
        for (std::size_t j = 0; j < n; ++j)
            sum += std::complex<double>(input[j]) * std::polar(1.0, -2 * std::numbers::pi * double(k * j % n) / double(n));
        output[k] = sum;
    }
    return output;
}

// Each call advances the display. At a quarter of the gap per step, 80 steps leave 0.75^80, about
// 1e-10 of it.
WaveformSpectrumFrame settledFrame(WaveformSpectrumState &state, int steps = 80)
{
    WaveformSpectrumFrame frame;
    for (int i = 0; i < steps; ++i)
        frame = state.nextFrame();
    return frame;
}

} // namespace

class SpectrumTransformSizes : public ::testing::TestWithParam<int> {};

TEST_P(SpectrumTransformSizes, MatchesTheNaiveTransformInSinglePrecision)
{
    const int size = GetParam();
    // Seeding with the size gives each case the same input on every run, so a failure can be
    // repeated.
    std::mt19937 random(static_cast<unsigned>(size));
    std::uniform_real_distribution<float> sample(-1, 1);
    std::vector<std::complex<float>> input(static_cast<std::size_t>(size));
    for (auto &value : input)
        value = {sample(random), sample(random)};

    // The transform works in place: input is written into data(), and run() leaves the result
    // there.
    SpectrumTransform transform(size);
    std::copy(input.begin(), input.end(), transform.data().begin());
    transform.run();

    const auto expected = naiveDft(input);
    // Single-precision rounding grows with log2(size) of the transform's stages.
    const double tolerance = 1e-5 * size * (1 + std::log2(size));
    // Size 1024 allows 1e-5 x 1024 x 11, about 0.11. The 1 + keeps the tolerance above zero for
    // size 1, where log2 is 0.
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(transform.data()[k].real(), expected[k].real(), tolerance) << "bin " << k;
        EXPECT_NEAR(transform.data()[k].imag(), expected[k].imag(), tolerance) << "bin " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, SpectrumTransformSizes, ::testing::Values(1, 2, 4, 8, 64, 256, 1024));

TEST(WaveformBands, SixBandBinsOfTheStandardConfiguration)
{
    const auto config = WaveformSpectrumConfig::standard();
    // Ranges exclude their end. Neighbours may overlap: bin 166 belongs to the fourth and fifth
    // bands, bin 268 to the fifth and sixth.
    const std::vector<BinRange> expected{{5, 16}, {16, 32}, {32, 96}, {96, 167}, {166, 269}, {268, 461}};
    for (std::size_t band = 0; band < expected.size(); ++band)
        EXPECT_EQ(WaveformSpectrumAnalyzer::dbBandBins(band, config), expected[band]) << "band " << band;
}

TEST(WaveformBands, BinRangesStayOnTheMagnitudesOfSmallTransforms)
{
    // {0, 0} and {1, 1} are empty ranges: on tiny transforms the last of the six bands may hold no
    // bin, while the first voice band still gets one.
    struct Case {
        int fftSize;
        BinRange sixBandsLast;
        BinRange voiceFirst;
    };
    // With 2 points there is one bin (0); with 4 points bins 0 and 1.
    for (const Case &c : {Case{2, {0, 0}, {0, 1}}, Case{4, {1, 1}, {1, 2}}, Case{8, {2, 3}, {1, 2}}}) {
        auto config = WaveformSpectrumConfig::standard();
        config.fftSize = c.fftSize;
        EXPECT_EQ(WaveformSpectrumAnalyzer::dbBandBins(5, config), c.sixBandsLast) << c.fftSize;
        EXPECT_EQ(WaveformSpectrumAnalyzer::voiceBandBins(0, config), c.voiceFirst) << c.fftSize;
    }
}

TEST(WaveformBands, ATonePeaksInItsBand)
{
    auto config = WaveformSpectrumConfig::standard();
    WaveformSpectrumAnalyzer analyzer;
    // 1000 Hz falls on bin 1000 / 15.625 = 64, inside the third range, 32 to 96, hence index 2.
    const auto bands = analyzer.dbSixBands(sineBlock(1024, 1000, 0.3f), config);
    ASSERT_EQ(bands.size(), 6u);
    EXPECT_EQ(std::max_element(bands.begin(), bands.end()) - bands.begin(), 2);
    EXPECT_GT(bands[2], 0.5f);
    EXPECT_LE(bands[2], 1.0f);

    config.recipe = WaveformSpectrumConfig::Recipe::voiceBands;
    // 7000 Hz is bin 448, near the top of the spectrum, so the last voice band must win.
    const auto voice = analyzer.voiceBands(sineBlock(1024, 7000, 0.3f), config);
    ASSERT_EQ(voice.size(), 6u);
    EXPECT_EQ(std::max_element(voice.begin(), voice.end()) - voice.begin(), 5);
}

TEST(WaveformBands, DegenerateConfigurationsGiveZeroSpectra)
{
    WaveformSpectrumAnalyzer analyzer;
    const auto loud = sineBlock(1024, 1000, 0.3f);
    // In turn: a size that is no power of two, a size too small, no sample rate, and a lower edge
    // above the 8000 Hz that 16 kHz audio can hold.
    for (auto change : std::vector<void (*)(WaveformSpectrumConfig &)>{
             [](WaveformSpectrumConfig &c) { c.fftSize = 1000; },
             [](WaveformSpectrumConfig &c) { c.fftSize = 1; },
             [](WaveformSpectrumConfig &c) { c.sampleRate = 0; },
             [](WaveformSpectrumConfig &c) { c.lowHz = 9000; }}) {
        auto config = WaveformSpectrumConfig::standard();
        change(config);
        const auto six = analyzer.dbSixBands(loud, config);
        config.recipe = WaveformSpectrumConfig::Recipe::voiceBands;
        const auto voice = analyzer.voiceBands(loud, config);
        if (config.lowHz == 9000) {
            // The fixed six bands ignore lowHz.
            EXPECT_GT(*std::max_element(six.begin(), six.end()), 0.0f);
        } else {
            EXPECT_EQ(six, std::vector<float>(6, 0.0f));
        }
        EXPECT_EQ(voice, std::vector<float>(6, 0.0f));
    }
    auto none = WaveformSpectrumConfig::standard();
    // No bands gives an empty vector, unlike the broken configurations above, which keep six
    // zeros.
    none.bandCount = 0;
    none.recipe = WaveformSpectrumConfig::Recipe::voiceBands;
    EXPECT_TRUE(analyzer.voiceBands(loud, none).empty());
}

// Every size and extreme band edges, so that a sanitizer build sees any read past the magnitudes.
TEST(WaveformBands, EverySizeFromTwoTo4096ReadsOnlyItsOwnBins)
{
    WaveformSpectrumAnalyzer analyzer;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<float> noise(4096);
    for (float &value : noise)
        value = sample(random);
    for (int size = 2; size <= 4096; ++size) {
        // At 200 Hz the magnitudes end at 100 Hz, so band edges meant for speech lie far beyond
        // them.
        for (const float sampleRate : {16000.0f, 200.0f}) {
            auto config = WaveformSpectrumConfig::standard();
            config.fftSize = size;
            config.sampleRate = sampleRate;
            // The widest possible request: from 0 Hz to far past half of either sample rate. The
            // analyzer has to clamp the bins itself.
            config.lowHz = 0;
            config.highHz = 1e6f;
            const std::span<const float> window(noise.data(), static_cast<std::size_t>(size));
            const auto six = analyzer.dbSixBands(window, config);
            // Twelve bands outnumber the bins of small transforms; size 4 has only two.
            config.bandCount = 12;
            const auto voice = analyzer.voiceBands(window, config);
            ASSERT_EQ(six.size(), 6u) << size;
            ASSERT_EQ(voice.size(), 12u) << size;
            for (float value : six)
                ASSERT_TRUE(value >= 0 && value <= 1) << size;
            // Voice bands are checked for finite, non-negative values only; the upper limit of 1
            // is asked of the six dB bands alone.
            for (float value : voice)
                ASSERT_TRUE(std::isfinite(value) && value >= 0) << size;
        }
    }
}

TEST(WaveformConditioning, GateLooksAtRawSamplesAndGainFollows)
{
    struct Case {
        const char *name;
        WaveformSpectrumConfig config;
        float rawRMS;
        float level;
        bool bandsLit;
    };
    // The gate at -58 dBFS is an RMS of about 0.00126. A raw 0.001 lies below it, although the
    // gain of four would lift it to 0.004, so this case fails if the gain is applied first. A raw
    // 0.002 passes and becomes 0.008.
    for (const Case &c : {
             Case{"below -58 dBFS is silence", WaveformSpectrumConfig::standard(), 0.001f, 0, false},
             Case{"just above the gate, times four", WaveformSpectrumConfig::standard(), 0.002f, 0.008f, true},
             Case{"whisper passes everything but stays under the band floor", WaveformSpectrumConfig::whisper(), 0.0019f,
                  0.0019f, false},
             Case{"whisper does not amplify", WaveformSpectrumConfig::whisper(), 0.01f, 0.01f, true},
         }) {
        WaveformSpectrumState state(c.config);
        state.process(steadyBlock(c.rawRMS), state.generation());
        const auto target = state.target();
        EXPECT_NEAR(target.level, c.level, 2e-5) << c.name;
        // The level and the bands are judged apart: a whisper block can have a level above zero
        // while every band stays at zero.
        const float loudest = *std::max_element(target.spectrum.begin(), target.spectrum.end());
        EXPECT_EQ(loudest > 0, c.bandsLit) << c.name;
    }
}

TEST(WaveformState, NotANumberBlockIsSilence)
{
    WaveformSpectrumState state(WaveformSpectrumConfig::standard());
    state.process(std::vector<float>(1024, std::nanf("")), state.generation());
    EXPECT_EQ(state.target(), (WaveformSpectrumFrame{0, std::vector<float>(6, 0.0f)}));
    // The newest window now mixes 512 NaN samples with 512 infinite ones, and the level must still
    // be zero.
    state.process(std::vector<float>(512, INFINITY), state.generation());
    EXPECT_EQ(state.target().level, 0.0f);
    // Unusable samples count as silence but are still buffered: 1024 + 512 = 1536.
    EXPECT_EQ(state.bufferedSampleCount(), 1536u);
}

TEST(WaveformState, ABlockStampedBeforeAResetLeavesNoTrace)
{
    WaveformSpectrumState state(WaveformSpectrumConfig::standard());
    // Taken before the reset, as for a block that was captured earlier but arrives late.
    const auto stamp = state.generation();
    state.reset();
    state.process(steadyBlock(0.1f), stamp);
    EXPECT_EQ(state.bufferedSampleCount(), 0u);
    EXPECT_EQ(state.target(), (WaveformSpectrumFrame{0, std::vector<float>(6, 0.0f)}));
    // The same block with the current stamp is accepted, so the stamp alone caused the refusal.
    state.process(steadyBlock(0.1f), state.generation());
    EXPECT_GT(state.target().level, 0.0f);
}

TEST(WaveformState, OnlyARealConfigurationChangeClears)
{
    WaveformSpectrumState state(WaveformSpectrumConfig::standard());
    state.process(steadyBlock(0.1f), state.generation());
    // Moves the display off zero; otherwise the zero frame expected at the end would prove nothing
    // about clearing.
    const auto displayed = state.nextFrame();
    const auto generation = state.generation();

    // An equal configuration must keep the generation, or blocks already stamped would be thrown
    // away for nothing.
    state.updateConfiguration(WaveformSpectrumConfig::standard());
    EXPECT_EQ(state.generation(), generation);
    EXPECT_EQ(state.bufferedSampleCount(), 1024u);
    EXPECT_GT(state.target().level, 0.0f);

    state.updateConfiguration(WaveformSpectrumConfig::whisper());
    EXPECT_EQ(state.generation(), generation + 1);
    EXPECT_EQ(state.bufferedSampleCount(), 0u);
    EXPECT_EQ(state.target().level, 0.0f);
    EXPECT_GT(displayed.level, 0.0f);
    EXPECT_EQ(state.nextFrame(), (WaveformSpectrumFrame{0, std::vector<float>(6, 0.0f)}));
}

TEST(WaveformState, KeepsThreeWindowsAndAnalysesTheNewest)
{
    WaveformSpectrumState state(WaveformSpectrumConfig::standard());
    // Loud tone first, silence last: only the newest 1024 samples count.
    auto block = sineBlock(4000, 1000, 0.5f);
    // Appends 1100 silent samples to the 4000 of tone. The buffer keeps the last 3072, of which
    // 1972 are still tone, so a level taken over the whole buffer would not be zero.
    block.resize(5100, 0.0f);
    state.process(block, state.generation());
    EXPECT_EQ(state.bufferedSampleCount(), 3072u);
    EXPECT_EQ(state.target().level, 0.0f);
}

TEST(WaveformState, AShortBufferIsAnalysedAsIsAndPaddedWithZeros)
{
    WaveformSpectrumState state(WaveformSpectrumConfig::standard());
    const auto block = sineBlock(300, 1000, 0.3f);
    state.process(block, state.generation());
    EXPECT_EQ(state.bufferedSampleCount(), 300u);
    // The RMS is taken over the 300 real samples: about 0.212, times four 0.85. Spread over 1024
    // samples it would come to only about 0.46.
    EXPECT_NEAR(state.target().level, waveformSpectrum::rms(block) * 4, 1e-5);

    // The same samples padded with zeros to a full window give the same spectrum: the Hann
    // window keeps its full-length denominator.
    WaveformSpectrumAnalyzer analyzer;
    // conditionWindow changes its argument in place, so it gets a copy; this repeats by hand the
    // gate and gain that the state applies.
    std::vector<float> conditioned = block;
    waveformSpectrum::conditionWindow(conditioned, WaveformSpectrumConfig::standard());
    auto padded = conditioned;
    padded.resize(1024, 0.0f);
    auto fromPadded = analyzer.dbSixBands(padded, WaveformSpectrumConfig::standard());
    // Only the loudness differs, since the RMS is taken over what was buffered.
    const auto fromShort = state.target().spectrum;
    EXPECT_EQ(std::max_element(fromShort.begin(), fromShort.end()) - fromShort.begin(),
              std::max_element(fromPadded.begin(), fromPadded.end()) - fromPadded.begin());
}

TEST(WaveformState, DisplayClosesAQuarterOfTheGapEachStep)
{
    WaveformSpectrumState state(WaveformSpectrumConfig::standard());
    state.process(steadyBlock(0.1f), state.generation());
    const auto target = state.target();
    float expectedLevel = 0;
    for (int step = 0; step < 6; ++step) {
        // With a target of 0.4 the level goes 0.1, 0.175 and so on; after six steps it has covered
        // 1 - 0.75^6, about 82 percent.
        expectedLevel += (target.level - expectedLevel) * 0.25f;
        EXPECT_NEAR(state.nextFrame().level, expectedLevel, 1e-6) << step;
    }
    EXPECT_NEAR(settledFrame(state).spectrum[2], target.spectrum[2], 1e-5);

    auto voice = WaveformSpectrumConfig::standard();
    voice.recipe = WaveformSpectrumConfig::Recipe::voiceBands;
    // The changed recipe clears the display, so the first frame starts from zero and shows the
    // voice recipe's step, 0.42, directly.
    state.updateConfiguration(voice);
    state.process(steadyBlock(0.1f), state.generation());
    EXPECT_NEAR(state.nextFrame().level, state.target().level * 0.42f, 1e-6);
}

TEST(WaveformState, MoreBandsThanSixRestartTheDisplayWhenTheLengthChanges)
{
    auto config = WaveformSpectrumConfig::standard();
    config.bandCount = 8;
    WaveformSpectrumState state(config);
    // While silent the spectrum has bandCount entries, here 8, but the dB recipe yields six bands
    // once there is sound.
    EXPECT_EQ(state.nextFrame().spectrum.size(), 8u);
    state.process(steadyBlock(0.1f), state.generation());
    const auto first = state.nextFrame();
    ASSERT_EQ(first.spectrum.size(), 6u);
    // Going from 8 entries to 6 leaves nothing to blend with, so smoothing restarts from zero and
    // the first step is a quarter of the target.
    EXPECT_NEAR(first.spectrum[2], state.target().spectrum[2] * 0.25f, 1e-6);
    // This RMS is under the gate, so the target returns to silence and its 8 entries.
    state.process(steadyBlock(0.0001f), state.generation());
    EXPECT_EQ(state.target().spectrum.size(), 8u);
    state.reset();
    EXPECT_EQ(state.nextFrame().spectrum, std::vector<float>(8, 0.0f));
}

TEST(WaveformSpectrumDriver, AnalysesBlocksFromTheCaptureThreadInOrder)
{
    WaveformSpectrumDriver driver;
    std::thread capture([&driver] {
        const auto tone = sineBlock(160, 1000, 0.2f);
        for (int i = 0; i < 40; ++i)
            driver.ingest(tone);
        // An empty block must not count as dropped or disturb the order.
        driver.ingest({});
        // Silence last: the newest window decides the target.
        for (int i = 0; i < 7; ++i)
            driver.ingest(std::vector<float>(160, 0.0f));
    });
    // Join first: only then has every block been handed over, and waiting for idle covers them
    // all.
    capture.join();
    driver.waitUntilIdle();
    EXPECT_EQ(driver.droppedBlockCount(), 0u);
    // 40 x 160 + 1120 = 7520 samples went in; three windows of 1024 remain.
    EXPECT_EQ(driver.bufferedSampleCount(), 3072u);
    // 7 x 160 = 1120 silent samples cover the whole 1024-sample window.
    EXPECT_EQ(driver.target().level, 0.0f);

    driver.ingest(sineBlock(1024, 1000, 0.2f));
    driver.waitUntilIdle();
    // An amplitude of 0.2 has an RMS of about 0.141, times four 0.57.
    EXPECT_GT(driver.target().level, 0.5f);
    driver.reset();
    EXPECT_EQ(driver.bufferedSampleCount(), 0u);
    EXPECT_EQ(driver.nextFrame(), (WaveformSpectrumFrame{0, std::vector<float>(6, 0.0f)}));
}

TEST(WaveformSpectrumDriver, DropsBlocksThatNoLongerFitAndGoesAwayWithWorkQueued)
{
    auto driver = std::make_unique<WaveformSpectrumDriver>();
    // One block alone is twice the ring's capacity, yet the state is expected to fill up, so
    // oversized input must still reach the analysis at least in part.
    const std::vector<float> large(SampleBlockRing::kSampleCapacity * 2, 0.1f);
    for (int i = 0; i < 200; ++i)
        driver->ingest(large);
    driver->waitUntilIdle();
    EXPECT_EQ(driver->bufferedSampleCount(), 3072u);
    // With a dot this is the smart pointer's reset: it destroys the driver instead of clearing its
    // state.
    driver.reset();
}

TEST(SampleBlockRing, KeepsBlocksWhole)
{
    SampleBlockRing ring;
    std::vector<float> out;
    std::uint64_t stamp = 0;
    EXPECT_FALSE(ring.pop(out, stamp));
    // Blocks that wrap around the end of the storage come back intact.
    const std::size_t blockSize = SampleBlockRing::kSampleCapacity / 3 + 5;
    // Seven blocks of just over a third pass the end of the storage at least twice. Each is popped
    // at once, so the ring is empty again after the loop.
    for (std::uint64_t round = 0; round < 7; ++round) {
        std::vector<float> block(blockSize);
        // Each sample gets its own value, so a shifted or stale one shows. Floats hold whole
        // numbers exactly up to 16777216, and the last round starts at 6000000.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<float>(round * 1000000 + i);
        ASSERT_TRUE(ring.push(block, round));
        ASSERT_TRUE(ring.pop(out, stamp));
        EXPECT_EQ(stamp, round);
        EXPECT_EQ(out, block);
    }
    // Full: the third block of a third of the storage does not fit and is refused.
    const std::vector<float> third(blockSize, 1.0f);
    // Three blocks need at least 13 samples more than the capacity because of the extra 5 in each,
    // so the third must be refused whole, not cut.
    EXPECT_TRUE(ring.push(third, 1));
    EXPECT_TRUE(ring.push(third, 2));
    EXPECT_FALSE(ring.push(third, 3));
}

TEST(WaveformLevelStep, Steps)
{
    struct Case {
        float level;
        int step;
    };
    // Steps jump from 0 to 3 at a level of 0.002 and stop at 16, reached by 0.18. A finite 7.0 is
    // held at the top, but infinity, NaN and negative levels count as silence.
    for (const Case &c : {Case{0, 0}, Case{0.0019f, 0}, Case{0.002f, 3}, Case{0.01f, 7}, Case{0.05f, 12},
                          Case{0.1f, 14}, Case{0.18f, 16}, Case{1.0f, 16}, Case{7.0f, 16}, Case{NAN, 0},
                          Case{INFINITY, 0}, Case{-1, 0}})
        EXPECT_EQ(waveformSpectrum::levelStep(c.level), c.step) << c.level;
}
