// Run the desktop figures inside the headless desktop:
//   scripts/with-desktop build/<dir>/bench/audio/audio_capture_bench
// Without it only the per-block cost runs.
#include "core/DebugLogger.h"
#include "audio/AudioCaptureStartup.h"
#include "audio/AudioInputConversionContextCache.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/AudioRecorderPool.h"
#include "audio/AudioRecorderService.h"
#include "audio/AudioRecordingStartupGate.h"
#include "audio/AudioRecordingStartupMetrics.h"
#include "audio/SampleRateConverter.h"
#include "platform/AudioCaptureEngine.h"
#include "platform/AudioDeviceCatalog.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "support/PacedMicFeeder.h"
#include "support/PulseCaptureRig.h"
#include "support/Median.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

using namespace talvenor;
using talvenor::bench::median;
using namespace std::chrono_literals;

namespace {

// A pure function of the frame number, so BM_NoLoss can compute the signal its feeder sends a
// second time for the reference. One period is 48000 / 440, about 109 frames.
float sine(qint64 frame)
{
    return 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(frame) / 48000.0));
}

// The tap's work for one 10 ms block of 48 kHz stereo once a channel is chosen: pick the
// channel, convert it to 16 kHz, take the level and hand it to the start-up queue's consumer.
void BM_ConversionLevelDelivery(benchmark::State &state)
{
    // Kept outside the timed loop, so every iteration asks the same cache for the same format.
    AudioInputConversionContextCache cache;
    const AudioStreamFormat format{48000.0, 2, AudioCommonFormat::float32, false};
    std::vector<float> left(480), right(480);
    for (int i = 0; i < 480; ++i)
        left[std::size_t(i)] = right[std::size_t(i)] = sine(i);
    AudioCaptureSampleQueue queue;
    std::size_t delivered = 0;
    float lastLevel = 0;
    // The level is the root mean square of the block: a sine with a peak of 0.5 gives about 0.35.
    queue.setConsumer([&](const std::vector<float> &block) {
        float sum = 0;
        for (float sample : block)
            sum += sample * sample;
        lastLevel = std::sqrt(sum / float(block.size()));
        delivered += block.size();
    });
    for (auto _ : state) {
        const AudioInputConversionContext context = cache.context(format);
        queue.append(context.convertChannel(right));
        // Keeps the compiler from dropping the level, which nothing else reads.
        benchmark::DoNotOptimize(lastLevel);
    }
    // 480 frames at 48 kHz are 10 ms, so a block should come to about 480 / 3 = 160 samples at 16
    // kHz.
    state.counters["samples_per_block"] = double(delivered) / double(state.iterations());
}
BENCHMARK(BM_ConversionLevelDelivery);

bool insideDesktop()
{
    // An unset variable and an empty one both count as outside the desktop; inside it, the value
    // is the path handed to every PacedMicFeeder.
    return !qEnvironmentVariable("WD_MIC_FIFO").isEmpty();
}

// The capture chain over the real sound server.
struct DesktopCapture : talvenor::testing::PulseCaptureRig {
    DesktopCapture() { build(); }

    template <typename Predicate>
    static void spinUntil(Predicate predicate)
    {
        // Events are handled on the calling thread in rounds of at most 2 ms. A round returns at
        // once when nothing is pending, so the predicate is asked again with hardly any delay that
        // could blur a start's timing. The loop gives up after 20 s.
        QDeadlineTimer deadline(20000);
        while (!predicate() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }

    // The capture_ready_ms of one start, or a negative value when it failed.
    double start(const std::shared_ptr<AudioRecorderService> &recorder,
                 const std::shared_ptr<AudioCaptureStartup> &startup)
    {
        // The clock is read before startCapture, so the recorder's own work in that call falls
        // after this moment.
        auto metrics = std::make_shared<AudioRecordingStartupMetrics>(captureUptimeSeconds(SystemClock::instance()),
                                                                      QStringLiteral("bench"));
        recorder->startCapture(startup, metrics);
        // Atomic because this thread polls it while the waiter still runs. The plain `failed` is
        // read only after the join, which makes the waiter's write visible here.
        std::atomic<bool> isDone{false};
        bool failed = false;
        // waitUntilStarted blocks, so it gets a thread of its own while this one keeps handling
        // events.
        std::thread waiter([&] {
            try {
                startup->waitUntilStarted();
            } catch (...) {
                // An exception that left the thread's function would end the whole process, so a
                // failed start is passed on as a flag.
                failed = true;
            }
            isDone = true;
        });
        spinUntil([&] { return isDone.load(); });
        waiter.join();
        // The moment is in seconds and may be absent: 0.042 becomes 42 ms, and a start without one
        // counts as failed even if nothing was thrown.
        const auto ready = metrics->snapshot().ready;
        return failed || !ready ? -1.0 : *ready * 1000.0;
    }

};

// 50 starts with a parked engine (stop parks it) and 50 without (the cache is emptied first).
void BM_FastStart(benchmark::State &state)
{
    const bool isCacheHit = state.range(0) == 1;
    DesktopCapture capture;
    // Feeds the tone through all 50 starts, since a start needs a first buffer to become ready.
    testing::PacedMicFeeder feeder(qEnvironmentVariable("WD_MIC_FIFO"), sine);
    std::vector<double> readyMs;
    int failures = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            // Has to come before the lease, so that the recorder finds no parked engine.
            if (!isCacheHit)
                capture.pool->invalidatePreparedCache(QStringLiteral("bench"));
            auto recorder = capture.pool->leaseSharedRecorder(AudioCaptureProcessingMode::standard,
                                                              AudioInputRouteMode::configured);
            // Read before the start, so it tells what the start finds and not what it leaves
            // behind.
            const bool hasParkedEngine = recorder->hasPreparedEngine();
            const double ms = capture.start(recorder, std::make_shared<AudioCaptureStartup>());
            // In the cache-hit case no earlier stop has parked an engine for take 0, so its kind
            // is not checked and its time is left out: a faultless run reports 49 starts, against
            // 50 for the cache-miss case. A start that fails is counted in either case, take 0
            // included.
            if (ms < 0 || (i > 0 && hasParkedEngine != isCacheHit))
                ++failures;
            else if (i > 0 || !isCacheHit)
                readyMs.push_back(ms);
            // The engine this stop parks is the one the next round of the cache-hit case measures.
            if (isCacheHit)
                recorder->stopCapture();
            else
                recorder->cancelCapture();
        }
    }
    state.counters["median_capture_ready_ms"] = median(readyMs);
    state.counters["starts"] = double(readyMs.size());
    state.counters["failed_or_wrong_kind"] = failures;
}

// N seconds of a known signal fed after the capture is ready come out as N × 16000 samples
// that match a reference resampling of the same signal.
void BM_NoLoss(benchmark::State &state)
{
    const int seconds = 3;
    DesktopCapture capture;
    double deliveredRatio = 0, correlation = 0, missing = 0;
    for (auto _ : state) {
        auto recorder =
            capture.pool->leaseSharedRecorder(AudioCaptureProcessingMode::standard, AudioInputRouteMode::systemDefault);
        auto startup = std::make_shared<AudioCaptureStartup>();
        std::mutex mutex;
        std::vector<float> captured;
        // Set before the start, so the consumer is in place for the first block. The lock lets
        // blocks arrive on another thread while this one reads `captured`.
        startup->samples().setConsumer([&](const std::vector<float> &block) {
            std::lock_guard lock(mutex);
            captured.insert(captured.end(), block.begin(), block.end());
        });
        // The start needs a first buffer: a short lead-in, which is counted out below.
        std::optional<testing::PacedMicFeeder> leadIn;
        leadIn.emplace(qEnvironmentVariable("WD_MIC_FIFO"), [](qint64) { return 0.25f; });
        capture.start(recorder, startup);
        leadIn.reset();
        // Lets lead-in audio still on its way arrive before the count is taken; otherwise it would
        // pass for the start of the signal.
        std::this_thread::sleep_for(300ms);
        std::size_t before = 0;
        {
            std::lock_guard lock(mutex);
            before = captured.size();
        }
        {
            testing::PacedMicFeeder feeder(qEnvironmentVariable("WD_MIC_FIFO"), sine);
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            // The sleep alone does not prove that the feeder kept pace, so this waits until all 3
            // × 48000 = 144000 frames are written.
            while (feeder.framesWritten() < seconds * 48000)
                std::this_thread::sleep_for(1ms);
            // The feeder may have written one chunk past N seconds; it stops here.
        }
        // Gives the end of the signal time to come through the chain before the capture is
        // cancelled.
        std::this_thread::sleep_for(500ms);
        recorder->cancelCapture();
        std::vector<float> signal;
        {
            std::lock_guard lock(mutex);
            signal.assign(captured.begin() + std::ptrdiff_t(before), captured.end());
        }
        const double expected = seconds * 16000.0;
        deliveredRatio = double(signal.size()) / expected;
        // Negative when more arrives than expected: 48100 samples give -100 and a ratio just above
        // 1.
        missing = expected - double(signal.size());
        // Reference: the same 48 kHz signal resampled in one piece.
        std::vector<float> source(std::size_t(seconds * 48000));
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = sine(qint64(i));
        auto converter = SampleRateConverter::create(48000.0, 16000.0);
        // 144000 / 3 = 48000 samples plus 64 to spare; the resize then cuts the buffer to what the
        // converter reports.
        std::vector<float> reference(source.size() / 3 + 64);
        reference.resize(std::size_t(converter->convert(source, reference)));
        double best = 0;
        // Leaves room for the shift at both ends. With 48000 samples on each side `length` is
        // 47800, and i + lag runs from 0 to 47899, inside the reference.
        const std::size_t length = std::min(signal.size(), reference.size()) - 200;
        // The captured signal arrives with an unknown delay, so the best of 201 shifts counts. At
        // 16 kHz the tone repeats about every 36 samples, so the range spans several periods and
        // some shift lines up whatever the delay: the figure judges the shape of the signal, not
        // its lateness.
        for (int lag = -100; lag <= 100; ++lag) {
            double dot = 0, a = 0, b = 0;
            for (std::size_t i = 100; i < length; ++i) {
                const double x = signal[i];
                const double y = reference[std::size_t(std::ptrdiff_t(i) + lag)];
                dot += x * y;
                a += x * x;
                b += y * y;
            }
            // Dividing by both energies makes the result independent of loudness, with 1 for the
            // same shape. The check avoids a division by zero, so pure silence leaves the figure
            // at 0.
            if (a > 0 && b > 0)
                best = std::max(best, dot / std::sqrt(a * b));
        }
        correlation = best;
    }
    state.counters["delivered_over_expected"] = deliveredRatio;
    state.counters["missing_samples"] = missing;
    state.counters["correlation"] = correlation;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DebugLogger::shared(); // lives on the thread that makes it: this one
    // Takes the library's own flags out of the arguments, and comes before the run so that they
    // apply to it.
    benchmark::Initialize(&argc, argv);
    if (insideDesktop()) {
        // Registered at run time because these cases depend on the environment. One iteration is
        // enough, as the function makes its 50 starts itself; the figure to read is the median
        // counter, since the reported time covers the whole series.
        benchmark::RegisterBenchmark("BM_FastStart/cache_hit", BM_FastStart)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_FastStart/cache_miss", BM_FastStart)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_NoLoss", BM_NoLoss)->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
