// Goals: process() of a 1024-sample window within 20 µs, nextFrame() within 5 µs and one paint
// of a twelve-bar waveform within 1 ms. Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/<dir>/bench/overlay/waveform_bench

#include "overlay/ThemeWaveformView.h"
#include "overlay/WaveformSpectrumState.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace talvenor;

namespace {

// Sums sines of 180, 900 and 2800 Hz with amplitudes 0.2, 0.1 and 0.05, so the tones peak at no
// more than 0.35 before the noise is added.
std::vector<float> speechLikeBlock(std::size_t count)
{
    // The fixed seed gives the same samples on each call, which keeps timings comparable between
    // runs.
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0, 0.02f);
    std::vector<float> block(count);
    for (std::size_t n = 0; n < count; ++n) {
        // Seconds at 16 kHz: a block of 1024 samples spans 64 ms.
        const double t = static_cast<double>(n) / 16000;
        block[n] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 180 * t) +
                                      0.1 * std::sin(2 * std::numbers::pi * 900 * t) +
                                      0.05 * std::sin(2 * std::numbers::pi * 2800 * t)) +
                   noise(random);
    }
    return block;
}

// One block of 1024 samples buffered and analysed (gate, gain, Hann window, FFT, six bands).
void BM_ProcessWindow(benchmark::State &state)
{
    WaveformSpectrumState spectrum(WaveformSpectrumConfig::standard());
    const auto block = speechLikeBlock(1024);
    // Read once before the loop, so the getter stays out of the timing.
    const auto stamp = spectrum.generation();
    for (auto _ : state)
        spectrum.process(block, stamp);
    benchmark::DoNotOptimize(spectrum.target());
}
BENCHMARK(BM_ProcessWindow)->Unit(benchmark::kMicrosecond);

// One window is processed before timing; the loop feeds no more, so each frame continues from the
// state the last one left.
void BM_NextFrame(benchmark::State &state)
{
    WaveformSpectrumState spectrum(WaveformSpectrumConfig::standard());
    spectrum.process(speechLikeBlock(1024), spectrum.generation());
    for (auto _ : state)
        benchmark::DoNotOptimize(spectrum.nextFrame());
}
BENCHMARK(BM_NextFrame)->Unit(benchmark::kMicrosecond);

void BM_PaintWaveform(benchmark::State &state)
{
    ThemeWaveformTokens tokens;
    // Twelve bars of 3 with eleven gaps of 2 take 58 of the 120 units of width.
    tokens.barCount = 12;
    tokens.barWidth = 3;
    tokens.barSpacing = 2;
    tokens.minimumBarHeight = 4;
    tokens.maximumBarHeight = 22;
    const std::vector<float> spectrum{0.1f, 0.3f, 0.8f, 0.5f, 0.4f, 0.05f};
    // A capsule's waveform area at twice the pixel density.
    QImage image(240, 64, QImage::Format_ARGB32_Premultiplied);
    // 240x64 pixels at ratio 2 give the 120x32 logical area passed to paint().
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        // Clearing stops translucent edges building up over iterations; its cost is part of the
        // measured time.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ThemeWaveformView::paint(painter, QRectF(0, 0, 120, 32), tokens, QColor(40, 40, 40), 0.08f, spectrum);
    }
}
BENCHMARK(BM_PaintWaveform)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Constructed first, so Qt takes its own options out of argv before the benchmark library
    // parses the rest.
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
