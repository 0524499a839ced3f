// Run the desktop figures inside the headless desktop:
//   scripts/with-desktop build/<dir>/bench/session/session_bench
// Without it only stop-to-enqueue over a driven microphone runs.
#include "DesktopInsertionPlatform.h"
#include "SessionFakes.h"
#include "audio/AudioRecorderPool.h"
#include "audio/AudioRecorderService.h"
#include "audio/AudioRecordingStartupMetrics.h"
#include "audio/MicrophoneAuthorizationCache.h"
#include "core/DebugLogger.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/capture/DictationController.h"
#include "dictation/presentation/CapsulePresenter.h"
#include "dictation/presentation/ResultPresenter.h"
#include "dictation/processing/DictationQueue.h"
#include "dictation/take/DictationRun.h"
#include "platform/Clock.h"
#include "platform/MicrophoneAccess.h"
#include "session/RecorderPoolCaptureSource.h"
#include "support/Median.h"
#include "support/PacedMicFeeder.h"
#include "support/PulseCaptureRig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QApplication>
#include <QPaintEvent>
#include <QWidget>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace talvenor;
using talvenor::bench::median;
using namespace std::chrono_literals;

namespace {

using Steady = std::chrono::steady_clock;

// What a dictation shows itself through, over the fake capsule and no result panel.
struct Presenters {
    Presenters(talvenor::testing::FakeCapsule &view, RecordingCaptureSource &capture)
        : capsule({.clock = SystemClock::instance(), .uptimeSeconds = [&capture] { return capture.uptimeSeconds(); }})
        , results({})
    {
        capsule.followResults(results);
        view.follow(capsule);
    }
    CapsulePresenter capsule;
    ResultPresenter results;
};

template <typename Predicate>
bool spinUntil(Predicate predicate, int milliseconds = 20000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!predicate() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return predicate();
}

double msSince(Steady::time_point start, Steady::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The pool's capture source, noting when the first level report of a capture arrives: the
// recorder reports a level with every block it delivers.
class TimedCaptureSource final : public RecordingCaptureSource {
public:
    explicit TimedCaptureSource(RecordingCaptureSource &inner)
        : m_inner(inner)
    {
    }

    std::atomic<bool> hasFirstSample{false};
    Steady::time_point firstSample;
    // The recorder's own timings of the latest start (capture started, capture ready).
    std::shared_ptr<AudioRecordingStartupMetrics> metrics;

    std::optional<AudioInputRoutePreparation>
    startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> startup,
                 std::shared_ptr<AudioRecordingStartupMetrics> metrics, std::function<void(float)> onLevel,
                 std::function<void(const AudioCaptureInvalidation &)> onInvalidated,
                 std::function<void(const AudioInputRoutePreparation &)> onRouteReady) override
    {
        hasFirstSample = false;
        this->metrics = metrics;
        return m_inner.startCapture(whisperMode, std::move(startup), std::move(metrics),
                             [this, onLevel = std::move(onLevel)](float level) {
                                 if (!hasFirstSample.load()) {
                                     firstSample = Steady::now();
                                     hasFirstSample = true;
                                 }
                                 onLevel(level);
                             },
                             std::move(onInvalidated), std::move(onRouteReady));
    }
    MicrophoneIndicatorPreference microphoneIndicatorPreference() const override
    {
        return m_inner.microphoneIndicatorPreference();
    }
    std::optional<RecordingMicrophoneIndicatorState> recentMicrophoneRoute() const override
    {
        return m_inner.recentMicrophoneRoute();
    }
    std::optional<RecordingMicrophoneIndicatorState> predictedMicrophone() const override
    {
        return m_inner.predictedMicrophone();
    }
    void stopCapture() override { m_inner.stopCapture(); }
    void cancelCapture() override { m_inner.cancelCapture(); }
    double uptimeSeconds() const override { return m_inner.uptimeSeconds(); }

private:
    RecordingCaptureSource &m_inner;
};

// Processing that ends each session at once, so the queue never fills up.
class ImmediateProcessor final : public QueuedSessionProcessor {
public:
    int processed = 0;
    void process(std::shared_ptr<DictationRun> run, std::function<void()> finished) override
    {
        ++processed;
        run->finish();
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(finished), Qt::QueuedConnection);
    }
    void cancel() override {}
};

enum class EngineAtStart { none = 0, parked = 1 };
enum class AuthorizationProbe { none = 0, everyCheck = 1, cached = 2 };

// Hotkey-down to the first captured sample and to capture ready, through the whole controller,
// with the engine parked by the previous take's stop (or discarded before each take, for a cold
// start), and with the program's microphone authorisation probe on the sound server (remembered
// as the program does, asked at every check, or left out); and stop to enqueue of a one-second
// take. capture_started_ms and capture_ready_ms are the recorder's own figures from the intent.
void BM_DictationStart(benchmark::State &state)
{
    const auto engineAtStart = EngineAtStart(state.range(0));
    const auto probe = AuthorizationProbe(state.range(1));
    const std::unique_ptr<MicrophoneAccess> microphone = MicrophoneAccess::createPulse();
    std::atomic<int> probes{0};
    auto probeOnce = [&] {
        ++probes;
        return microphone->status() == MicrophoneAccess::Status::Authorized;
    };
    MicrophoneAuthorizationCache cachedProbe(probeOnce, SystemClock::instance());
    std::function<bool()> isAuthorized;
    if (probe == AuthorizationProbe::everyCheck)
        isAuthorized = probeOnce;
    else if (probe == AuthorizationProbe::cached)
        isAuthorized = [&cachedProbe] { return cachedProbe.isAuthorized(); };

    talvenor::testing::PulseCaptureRig rig;
    if (const QString error = rig.build(isAuthorized); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    talvenor::testing::PacedMicFeeder feeder(qEnvironmentVariable("WD_MIC_FIFO"), [](qint64 frame) {
        return 0.3f * float(std::sin(2.0 * M_PI * 440.0 * double(frame) / 48000.0));
    });
    RecorderPoolCaptureSource poolSource(*rig.pool, *rig.settings, SystemClock::instance());
    TimedCaptureSource capture(poolSource);
    talvenor::testing::FakeCapsule capsule;
    ImmediateProcessor processor;
    talvenor::testing::ScratchDictationSettings settings;
    Presenters presenters(capsule, capture);
    Dictation dictation(
        {capture, SystemClock::instance(), presenters.capsule, presenters.results, processor, settings.settings});
    DictationController &coordinator = dictation.controller();

    std::vector<double> firstSampleMs, readyMs, enqueueMs, startedMs, recorderReadyMs, probesPerStart;
    int failures = 0;
    int cacheHits = 0;
    for (auto _ : state) {
        for (int take = 0; take < 21; ++take) {
            if (engineAtStart == EngineAtStart::none) {
                rig.pool->invalidatePreparedCache(QStringLiteral("bench_cold_start"));
                spinUntil([&] { return !rig.pool->hasRunningWarmUp(); });
                rig.pool->waitUntilQuiet();
            }
            const int probesBefore = probes.load();
            const auto down = Steady::now();
            coordinator.startRecording();
            if (!spinUntil([&] { return coordinator.hasAudioRecorder(); })) {
                ++failures;
                coordinator.cancelTranscriptionQueue();
                continue;
            }
            const auto ready = Steady::now();
            const int startProbes = probes.load() - probesBefore;
            spinUntil([] { return false; }, 1000); // a one-second take
            const int before = processor.processed;
            const auto stop = Steady::now();
            coordinator.stopRecording();
            const auto queued = Steady::now();
            if (!spinUntil([&] { return processor.processed == before + 1; }) || !capture.hasFirstSample) {
                ++failures;
                continue;
            }
            if (take == 0)
                continue; // the first take opens the engine that the others find parked
            const AudioRecordingStartupMetrics::Snapshot figures = capture.metrics->snapshot();
            firstSampleMs.push_back(msSince(down, capture.firstSample));
            readyMs.push_back(msSince(down, ready));
            enqueueMs.push_back(msSince(stop, queued));
            startedMs.push_back(figures.captureStarted.value_or(-1) * 1000.0);
            recorderReadyMs.push_back(figures.ready.value_or(-1) * 1000.0);
            probesPerStart.push_back(startProbes);
            cacheHits += figures.cacheHit ? 1 : 0;
        }
    }
    state.counters["median_capture_started_ms"] = median(startedMs);
    state.counters["median_capture_ready_ms"] = median(recorderReadyMs);
    state.counters["median_first_level_ms"] = median(firstSampleMs);
    state.counters["median_recording_shown_ms"] = median(readyMs);
    state.counters["median_stop_to_enqueue_ms"] = median(enqueueMs);
    state.counters["median_probes_per_start"] = median(probesPerStart);
    state.counters["cache_hits"] = cacheHits;
    state.counters["takes"] = double(readyMs.size());
    state.counters["failures"] = failures;
}

// A window shown with the recording look, noting when it is first painted after each show.
class LookProbe final : public QWidget {
public:
    LookProbe()
    {
        setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        resize(160, 40);
    }
    std::optional<Steady::time_point> painted;
    void showLook()
    {
        painted.reset();
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!painted)
            painted = Steady::now();
    }
};

// Key-down to the recording look with the real insertion service capturing the focused field of
// another program (the Qt helper) and the real capture chain over a parked engine: the time
// until the controller shows the recording capsule, and until the field's capture settled
// (its text and selection read, or given up), median of 20 takes.
void BM_KeyDownToRecordingLook(benchmark::State &state)
{
    talvenor::bench::DesktopInsertionPlatform desktop;
    if (!desktop.createService()) {
        state.SkipWithError("no accessibility bus or keyboard");
        return;
    }
    QProcess helper;
    // Never a pipe: the helper would block on its output while this process waits for it.
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.start(QStringLiteral(TALVENOR_QT_TEXT_APP),
                 {QStringLiteral("hello world"), QStringLiteral("600"), QStringLiteral("--focus"), QStringLiteral("line")});
    const auto isHelperFrontmost = [&] {
        const auto frontmost = desktop.workspace->frontmostApplication();
        return frontmost && frontmost->processId == helper.processId();
    };
    if (!helper.waitForStarted() || !spinUntil(isHelperFrontmost, 10000)) {
        state.SkipWithError("the Qt helper did not come to the front");
        return;
    }
    // The focus events of a fresh window reach the accessibility bus late.
    spinUntil([] { return false; }, 500);

    talvenor::testing::PulseCaptureRig rig;
    if (const QString error = rig.build(); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    talvenor::testing::PacedMicFeeder feeder(qEnvironmentVariable("WD_MIC_FIFO"), [](qint64 frame) {
        return 0.3f * float(std::sin(2.0 * M_PI * 440.0 * double(frame) / 48000.0));
    });
    RecorderPoolCaptureSource capture(*rig.pool, *rig.settings, SystemClock::instance());
    talvenor::testing::FakeCapsule capsule;
    ImmediateProcessor processor;
    talvenor::testing::ScratchDictationSettings settings;
    std::optional<Steady::time_point> lookShown;
    LookProbe look;
    std::shared_ptr<TextInsertionTarget> target;
    Presenters presenters(capsule, capture);
    Dictation::Dependencies dependencies{capture,   SystemClock::instance(), presenters.capsule, presenters.results,
                                         processor, settings.settings};
    dependencies.captureTarget = [&] {
        target = desktop.service->captureTarget();
        return target;
    };
    dependencies.log = [&](const QString &line) {
        // Written right after the controller asked for the recording capsule.
        if (line.startsWith(QLatin1String("[StartupLatency] ui_feedback_ms="))) {
            lookShown = Steady::now();
            look.showLook();
        }
    };
    Dictation dictation(std::move(dependencies));
    DictationController &coordinator = dictation.controller();

    std::vector<double> lookMs, paintedMs, settledMs;
    int resolved = 0;
    int failures = 0;
    for (auto _ : state) {
        for (int take = 0; take < 21; ++take) {
            lookShown.reset();
            target.reset();
            const auto down = Steady::now();
            coordinator.startRecording();
            const bool isSettled = spinUntil([&] { return !target || !target->isCapturePending(); }, 2000);
            const auto settled = Steady::now();
            const bool isPainted = spinUntil([&] { return look.painted.has_value(); }, 2000);
            if (!lookShown || !target || !isSettled || !isPainted || !spinUntil([&] { return coordinator.hasAudioRecorder(); })) {
                ++failures;
                coordinator.cancelTranscriptionQueue();
                continue;
            }
            coordinator.stopRecording(); // too short to keep: dropped at once
            look.hide();
            spinUntil([&] { return dictation.queue().state().isIdle() && !coordinator.isCaptureInProgress(); });
            if (take == 0)
                continue; // the first take opens the engine that the others find parked
            lookMs.push_back(msSince(down, *lookShown));
            paintedMs.push_back(msSince(down, *look.painted));
            settledMs.push_back(msSince(down, settled));
            resolved += target->element ? 1 : 0;
        }
    }
    state.counters["median_recording_look_ms"] = median(lookMs);
    state.counters["median_look_painted_ms"] = median(paintedMs);
    state.counters["median_capture_settled_ms"] = median(settledMs);
    state.counters["resolved"] = resolved;
    state.counters["takes"] = double(lookMs.size());
    state.counters["failures"] = failures;
    helper.kill();
    helper.waitForFinished();
}

// Stop to enqueue of a take of N seconds over a driven microphone: closing the capture, taking
// the buffer and queuing the session.
void BM_StopToEnqueue(benchmark::State &state)
{
    const double seconds = double(state.range(0));
    talvenor::testing::FakeCaptureSource capture;
    talvenor::testing::FakeCapsule capsule;
    ImmediateProcessor processor;
    talvenor::testing::ScratchDictationSettings settings;
    Presenters presenters(capsule, capture);
    Dictation dictation(
        {capture, SystemClock::instance(), presenters.capsule, presenters.results, processor, settings.settings});
    DictationController &coordinator = dictation.controller();
    for (auto _ : state) {
        state.PauseTiming();
        coordinator.startRecording();
        capture.finishStart();
        spinUntil([&] { return coordinator.hasAudioRecorder(); });
        capture.capture(seconds, 0.2f);
        state.ResumeTiming();
        coordinator.stopRecording();
        state.PauseTiming();
        spinUntil([&] { return dictation.queue().state().isIdle(); });
        state.ResumeTiming();
    }
    state.counters["sessions"] = processor.processed;
}

} // namespace

// A fixed count: the stop alone is timed, so the library would otherwise keep adding takes (each
// a minute of audio captured untimed) until the stops add up to its minimum time.
BENCHMARK(BM_StopToEnqueue)->Arg(1)->Arg(10)->Arg(60)->Iterations(30)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // The insertion service's clipboard and the look's window need the display, which only the
    // desktop figures use.
    const bool hasDisplay = !qEnvironmentVariable("DISPLAY").isEmpty();
    std::unique_ptr<QCoreApplication> app = hasDisplay ? std::make_unique<QApplication>(argc, argv)
                                                       : std::make_unique<QCoreApplication>(argc, argv);
    DebugLogger::shared(); // lives on the thread that makes it: this one
    benchmark::Initialize(&argc, argv);
    if (!qEnvironmentVariable("WD_MIC_FIFO").isEmpty()) {
        const struct {
            const char *name;
            EngineAtStart engine;
            AuthorizationProbe probe;
        } variants[] = {
            {"BM_DictationOverParkedEngine", EngineAtStart::parked, AuthorizationProbe::cached},
            {"BM_DictationOverParkedEngine/probe_every_check", EngineAtStart::parked, AuthorizationProbe::everyCheck},
            {"BM_DictationOverParkedEngine/no_probe", EngineAtStart::parked, AuthorizationProbe::none},
            {"BM_DictationCold", EngineAtStart::none, AuthorizationProbe::cached},
            {"BM_DictationCold/probe_every_check", EngineAtStart::none, AuthorizationProbe::everyCheck},
        };
        for (const auto &variant : variants)
            benchmark::RegisterBenchmark(variant.name, BM_DictationStart)
                ->Args({int(variant.engine), int(variant.probe)})
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        if (hasDisplay)
            benchmark::RegisterBenchmark("BM_KeyDownToRecordingLook", BM_KeyDownToRecordingLook)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
