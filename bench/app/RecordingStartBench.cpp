// Key-down to capture started in the real program: bin/talvenor is started on the headless
// desktop with the hold hotkey, the hotkey is held through XTest for a series of short takes, and
// the program's own "[StartupLatency] entry=recording" lines give the figures: capture_started_ms
// (the intent to the microphone running, from the recorder) and preparation_ms (the intent to the
// capsule showing the recording, all of it on the main thread). The first take opens the engine
// that the others find parked; it is not counted.
//
//   program/managed_route         the installation default: the managed route, whose takes are
//                                 segmented, so each start also starts a segmentation session
//   program/own_provider          an OpenAI-compatible provider of the user's own (a fake on
//                                 127.0.0.1), whose takes go whole to the provider
//   program/managed_route/field   the managed route while the user is typing in another
//                                 program's field (the Qt helper), so each start also captures that
//                                 field and starts live typing into it
//   program/own_provider/field    the own provider with the field
//
// TALVENOR_BENCH_GAP_MS sets the pause between takes (800 ms), TALVENOR_BENCH_PROGRAM another
// executable to measure. Run it inside a headless desktop, pinned to the cores it may use:
//   taskset -c 4-7 scripts/with-desktop build/release/bench/app/recording_start_bench
#include "ProgramRoute.h"
#include "support/DesktopTextApplication.h"
#include "support/LaunchedProgram.h"
#include "support/Median.h"
#include "support/PacedMicFeeder.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>

using namespace talvenor;
using namespace talvenor::testing;
using talvenor::bench::median;
using talvenor::bench::Route;

namespace {

constexpr int kTakes = 11;
constexpr int kTimeoutMs = 20000;

// The pause between takes: 800 ms, or TALVENOR_BENCH_GAP_MS (a pause of a few seconds lets the
// program release what takes share, e.g. the voice-activity runtime, before every take).
int gapMs()
{
    bool isNumber = false;
    const int gap = qEnvironmentVariableIntValue("TALVENOR_BENCH_GAP_MS", &isNumber);
    return isNumber && gap >= 0 ? gap : 800;
}

enum class Target { none = 0, focusedField = 1 };

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

struct StartFigures {
    bool succeeded = false;
    bool cacheHit = false;
    double preparationMs = -1;
    double captureStartedMs = -1;
};

// The figures of every "[StartupLatency] entry=recording" line in `output`, in order.
std::vector<StartFigures> startLines(const QString &output)
{
    static const QRegularExpression line(
        QStringLiteral(R"(\[StartupLatency\] entry=recording succeeded=(\w+) cache_hit=(\w+) retries=\d+ )"
                       R"(preparation_ms=(\S+) gate_wait_ms=\S+ capture_started_ms=(\S+))"));
    std::vector<StartFigures> figures;
    QRegularExpressionMatchIterator matches = line.globalMatch(output);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        bool isNumber = false;
        StartFigures start{match.captured(1) == QLatin1String("true"), match.captured(2) == QLatin1String("true")};
        start.preparationMs = match.captured(3).toDouble(&isNumber);
        if (!isNumber)
            start.preparationMs = -1;
        start.captureStartedMs = match.captured(4).toDouble(&isNumber);
        if (!isNumber)
            start.captureStartedMs = -1;
        figures.push_back(start);
    }
    return figures;
}

// Waits until the program's output so far satisfies `isDone`.
bool waitForOutput(LaunchedProgram &program, const std::function<bool(const QString &)> &isDone,
                   int timeoutMs = kTimeoutMs)
{
    return QTest::qWaitFor([&] { return isDone(program.output()); }, timeoutMs);
}

// Waits until `text` stands in the output more often than `before` times.
bool waitForMore(LaunchedProgram &program, const QString &text, qsizetype before)
{
    return waitForOutput(program, [&](const QString &all) { return all.count(text) > before; });
}

void BM_ProgramRecordingStart(benchmark::State &state)
{
    const auto route = Route(state.range(0));
    const auto target = Target(state.range(1));
    std::optional<DesktopTextApplication> field;
    if (target == Target::focusedField) {
        field.emplace();
        if (field->activate().isEmpty()) {
            state.SkipWithError("the Qt helper's field did not come to the front");
            return;
        }
    }
    // The managed route records nothing for an installation the service does not know.
    talvenor::bench::ProgramClouds clouds;
    if (const QString error = clouds.start(); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    if (const QString error = talvenor::bench::configureProgram(route, clouds.provider.baseUrl()); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    // A steady tone, loud enough that every take is kept and processed.
    PacedMicFeeder microphone(qEnvironmentVariable("WD_MIC_FIFO"), [](qint64 frame) {
        return 0.3f * float(std::sin(2.0 * M_PI * 440.0 * double(frame) / 48000.0));
    });

    LaunchedProgram program;
    // Another build of the program (TALVENOR_BENCH_PROGRAM), to compare two side by side.
    if (const QString executable = qEnvironmentVariable("TALVENOR_BENCH_PROGRAM"); !executable.isEmpty())
        program.setExecutable(executable);
    // The program's whole output when asked for, for a look at what a figure hides.
    const auto keepLog = qScopeGuard([&] {
        if (const QString path = qEnvironmentVariable("TALVENOR_BENCH_PROGRAM_LOG"); !path.isEmpty()) {
            QFile log(path + QLatin1Char('.') + QString::number(state.range(0)) + QString::number(state.range(1)));
            if (log.open(QIODevice::WriteOnly))
                log.write(program.output().toUtf8());
        }
    });
    const QString prepared = QStringLiteral("[AudioRecorder] Engine prepared without capture device=");
    if (!program.start()
        || !program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh .*listenEligible=true)")), kTimeoutMs)
        || !waitForMore(program, prepared, 0)) {
        state.SkipWithError("the program did not come up with a prepared engine");
        return;
    }
    // The program's start may have taken the focus.
    if (field && field->activate().isEmpty()) {
        state.SkipWithError("the Qt helper's field did not come back to the front");
        return;
    }
    QTest::qWait(500);

    const QString started = QStringLiteral("[StartupLatency] entry=recording");
    // Every take ends in one of these: its processing began, or it was dropped.
    const QRegularExpression settled(QStringLiteral(R"(\[App\] (Recording duration: |Short recording))"));
    int failures = 0;
    for (auto _ : state) {
        for (int take = 0; take < kTakes; ++take) {
            const qsizetype startsBefore = program.output().count(started);
            const qsizetype settledBefore = program.output().count(settled);
            if (!xdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}) || !waitForMore(program, started, startsBefore)) {
                ++failures;
                xdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")});
                continue;
            }
            QTest::qWait(700);
            xdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")});
            if (!waitForOutput(program, [&](const QString &all) { return all.count(settled) > settledBefore; }))
                ++failures;
            // Time for the stop to park the engine again and for the processing to settle.
            QTest::qWait(gapMs());
        }
    }

    const std::vector<StartFigures> starts = startLines(program.output());
    std::vector<double> captureStarted, preparation;
    int cacheHits = 0;
    for (std::size_t index = 1; index < starts.size(); ++index) {
        if (!starts[index].succeeded) {
            ++failures;
            continue;
        }
        captureStarted.push_back(starts[index].captureStartedMs);
        preparation.push_back(starts[index].preparationMs);
        cacheHits += starts[index].cacheHit ? 1 : 0;
    }
    state.counters["median_capture_started_ms"] = median(captureStarted);
    state.counters["max_capture_started_ms"] =
        captureStarted.empty() ? 0 : *std::max_element(captureStarted.begin(), captureStarted.end());
    state.counters["median_preparation_ms"] = median(preparation);
    state.counters["takes"] = double(captureStarted.size());
    state.counters["cache_hits"] = cacheHits;
    state.counters["failures"] = failures;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsSet("WD_ROOT")) {
        // The helper programs of the tests are found through the build folder.
        qputenv("TALVENOR_BUILD_DIR", TALVENOR_BUILD_DIR);
        const struct {
            const char *name;
            Route route;
            Target target;
        } variants[] = {
            {"program/managed_route", Route::managed, Target::none},
            {"program/own_provider", Route::ownProvider, Target::none},
            {"program/managed_route/field", Route::managed, Target::focusedField},
            {"program/own_provider/field", Route::ownProvider, Target::focusedField},
        };
        for (const auto &variant : variants)
            benchmark::RegisterBenchmark(variant.name, BM_ProgramRecordingStart)
                ->Args({int(variant.route), int(variant.target)})
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    } else {
        std::fprintf(stderr, "recording_start_bench: run it inside scripts/with-desktop\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
