// The real program's memory over a day's worth of takes: bin/talvenor is started on the headless
// desktop with the hold hotkey, the user types in another program's field (the Qt helper), and
// 60 takes of speech at the virtual microphone are held through XTest, each waited for until its
// text was written. The resident set (/proc/<pid>/status VmRSS, and its anonymous part RssAnon)
// is read after the program came up and after chosen takes, each time once the take's work has
// settled.
//
//   program_memory/managed_route   the installation default: the managed service (a fake on
//                                  127.0.0.1 with this installation enrolled), takes cut at pauses
//                                  by the voice-activity model, enhancement on
//   program_memory/own_provider    an OpenAI-compatible provider of the user's own, takes sent whole
//
// Counters: rss_start_mb, rss_take_<n>_mb (n = 1, 2, 5, 10, 20, 40, 60, then every 20th take of a
// longer run), anon_take_<n>_mb, and growth_20_to_last_mb with per_take_20_to_last_kb (the last
// take is the 60th unless told otherwise); from take 20 on the memory is read after every take,
// and slope_rss_kb_per_take and slope_anon_kb_per_take give the line through those readings with
// its standard error (slope_rss_error_kb, slope_anon_error_kb). TALVENOR_BENCH_TAKES sets another number of
// takes; TALVENOR_BENCH_PROGRAM another executable (a wrapper that runs the program under a heap
// profiler, whose own figures then count instead; it sets GLIBC_TUNABLES=glibc.malloc.tcache_count=0
// itself, since the program otherwise starts itself again to set it, out of the profiler's
// sight); TALVENOR_BENCH_SMAPS a path prefix under which
// the program's /proc/<pid>/smaps is kept at the start and at each chosen take
// (<prefix>.<route>.<take>, take 0 the start), to see which mapping holds the memory.
//
// Run each route inside a headless desktop of its own (the first route's history would otherwise
// be the second's start):
//   scripts/with-desktop build/release/bench/app/memory_bench --benchmark_filter=managed_route
//   scripts/with-desktop build/release/bench/app/memory_bench --benchmark_filter=own_provider
#include "ProgramRoute.h"
#include "history/HistoryAudioFile.h"
#include "support/DesktopTextApplication.h"
#include "support/LaunchedProgram.h"
#include "support/PacedMicFeeder.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

using namespace talvenor;
using namespace talvenor::testing;
using talvenor::bench::Route;

namespace {

constexpr int kTimeoutMs = 30000;
constexpr int kSpeakingMs = 4000;
// What the clouds hear and write back: numbers, as people dictate them.
constexpr auto kHeard = "Please book room twelve for three people at four thirty";
constexpr auto kEnhanced = "Please book room 12 for 3 people at 4:30.";

struct Memory {
    double rssMb = -1;
    double anonMb = -1;
};

// The resident set of process `pid` from /proc, in MB.
Memory memoryOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    Memory memory;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto kilobytes = [&] { return line.simplified().split(' ').value(1).toDouble() / 1024.0; };
        if (line.startsWith("VmRSS:"))
            memory.rssMb = kilobytes();
        else if (line.startsWith("RssAnon:"))
            memory.anonMb = kilobytes();
    }
    return memory;
}

struct Slope {
    double kbPerTake = 0;
    double standardErrorKb = 0;
};

// The least-squares line through one figure of every settled reading (take, MB): its slope in KB
// per take and that slope's standard error. Two readings alone (take 20 and the last) move with
// whatever the allocator happened to hold at those two moments; the line through all of them
// says how much of a rise is the takes' and how much the spread between readings.
std::optional<Slope> slopeOf(const std::vector<std::pair<int, Memory>> &readings, double Memory::*figure)
{
    const auto n = double(readings.size());
    if (readings.size() < 3)
        return std::nullopt;
    double meanTake = 0;
    double meanMb = 0;
    for (const auto &[take, memory] : readings) {
        meanTake += take / n;
        meanMb += memory.*figure / n;
    }
    double sxx = 0;
    double sxy = 0;
    for (const auto &[take, memory] : readings) {
        sxx += (take - meanTake) * (take - meanTake);
        sxy += (take - meanTake) * (memory.*figure - meanMb);
    }
    const double slope = sxy / sxx;
    double residuals = 0;
    for (const auto &[take, memory] : readings) {
        const double residual = memory.*figure - meanMb - slope * (take - meanTake);
        residuals += residual * residual;
    }
    return Slope{slope * 1024.0, std::sqrt(residuals / (n - 2) / sxx) * 1024.0};
}

// A copy of the program's memory map at `take`, when TALVENOR_BENCH_SMAPS asks for one.
void keepMemoryMap(qint64 pid, Route route, int take)
{
    const QString prefix = qEnvironmentVariable("TALVENOR_BENCH_SMAPS");
    if (prefix.isEmpty())
        return;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    QFile copy(QStringLiteral("%1.%2.%3").arg(prefix).arg(int(route)).arg(take));
    if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
        copy.write(smaps.readAll());
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

int takeCount()
{
    bool isNumber = false;
    const int takes = qEnvironmentVariableIntValue("TALVENOR_BENCH_TAKES", &isNumber);
    return isNumber && takes > 0 ? takes : 60;
}

// The Qt helper's field, with the focus; its output (every change of the field) goes to a file
// that grows with the dictated text instead of a pipe that would fill up.
class TypingField {
public:
    TypingField()
    {
        m_process.setStandardOutputFile(m_folder.filePath(QStringLiteral("field.txt")));
        m_process.start(helperProgram(QStringLiteral("qt_text_app")),
                        {QString(), QStringLiteral("3600"), QStringLiteral("--focus"), QStringLiteral("text")});
    }
    ~TypingField()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // Brings the field to the front; false when it never appeared.
    bool activate()
    {
        QString window;
        const bool appeared = QTest::qWaitFor([&] {
            QFile output(m_folder.filePath(QStringLiteral("field.txt")));
            if (!output.open(QIODevice::ReadOnly))
                return false;
            const QByteArray text = output.readAll();
            const qsizetype start = text.indexOf("winid=0x");
            if (start < 0 || text.indexOf('\n', start) < 0)
                return false;
            window = QString::number(text.mid(start + 8, text.indexOf('\n', start) - start - 8).toULongLong(nullptr, 16));
            return true;
        }, 10000);
        if (!appeared)
            return false;
        m_window = window;
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        return QTest::qWaitFor([&] { return activeWindow() == window; }, 5000);
    }

    // The field's window, once activate() found it.
    QString window() const { return m_window; }

private:
    QString m_window;
    QTemporaryDir m_folder;
    QProcess m_process;
};

void BM_ProgramMemory(benchmark::State &state)
{
    const auto route = Route(state.range(0));
    const int takes = takeCount();
    const auto clip = HistoryAudioFile::readSamples(QDir(sourceDir()).filePath(QStringLiteral("resources/asr-verify.wav")));
    if (!clip) {
        state.SkipWithError("the spoken clip did not read");
        return;
    }
    talvenor::bench::ProgramClouds clouds;
    clouds.heard = QString::fromLatin1(kHeard);
    clouds.enhanced = QString::fromLatin1(kEnhanced);
    clouds.thinking = std::chrono::milliseconds(400);
    if (const QString error = clouds.start(); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    if (const QString error = talvenor::bench::configureProgram(route, clouds.provider.baseUrl()); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    TypingField field;
    if (!field.activate()) {
        state.SkipWithError("the Qt helper's field did not come to the front");
        return;
    }
    // The 16 kHz clip at the virtual microphone's 48 kHz, looped while the user speaks, and a
    // faint hum between takes.
    std::atomic<bool> speaking = false;
    PacedMicFeeder microphone(qEnvironmentVariable("WD_MIC_FIFO"), [&speaking, speech = *clip](qint64 frame) {
        if (speaking.load())
            return speech[std::size_t(frame / 3) % speech.size()];
        return 0.01f * float(std::sin(2.0 * M_PI * 200.0 * double(frame) / 48000.0));
    });

    LaunchedProgram program;
    // A program under a heap profiler starts many times slower.
    int startTimeoutMs = kTimeoutMs;
    if (const QString executable = qEnvironmentVariable("TALVENOR_BENCH_PROGRAM"); !executable.isEmpty()) {
        program.setExecutable(executable);
        startTimeoutMs = 10 * kTimeoutMs;
    }
    const auto keepLog = qScopeGuard([&] {
        if (const QString path = qEnvironmentVariable("TALVENOR_BENCH_PROGRAM_LOG"); !path.isEmpty()) {
            QFile log(path + QLatin1Char('.') + QString::number(state.range(0)));
            if (log.open(QIODevice::WriteOnly))
                log.write(program.output().toUtf8());
        }
    });
    if (!program.start()
        || !program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh .*listenEligible=true)")),
                                startTimeoutMs)
        || !program.waitForLine(QRegularExpression(QStringLiteral(R"(\[AudioRecorder\] Engine prepared without capture)")),
                                startTimeoutMs)) {
        state.SkipWithError("the program did not come up with a prepared engine");
        return;
    }
    // The program's start may have taken the focus; its launch work settles.
    if (!field.activate()) {
        state.SkipWithError("the Qt helper's field did not come back to the front");
        return;
    }
    QTest::qWait(2000);
    const Memory start = memoryOf(program.processId());
    keepMemoryMap(program.processId(), route, 0);

    // Every take ends with its text written, or with its failure.
    const QString written = QStringLiteral("[App] Final text insertion");
    const QRegularExpression failed(QStringLiteral(R"(\[App\] (Multimodal API error|Recording failed|Short recording))"));
    // A longer run is also read at every 20th take after the 60th.
    QList<int> marks{1, 2, 5, 10, 20, 40, 60};
    for (int take = 80; take <= takes; take += 20)
        marks.append(take);
    std::map<int, Memory> atTake;
    std::vector<std::pair<int, Memory>> settled;
    int failures = 0;
    for (auto _ : state) {
        for (int take = 1; take <= takes; ++take) {
            // A take whose text could not be written leaves it in the result panel, which may
            // end up in front on this desktop; the user goes back to the field before the next.
            if (activeWindow() != field.window() && !field.activate())
                ++failures;
            const qsizetype writtenBefore = program.output().count(written);
            const qsizetype failedBefore = program.output().count(failed);
            xdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")});
            speaking = true;
            QTest::qWait(kSpeakingMs);
            speaking = false;
            QTest::qWait(300);
            xdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")});
            const bool ended = QTest::qWaitFor([&] {
                const QString output = program.output();
                return output.count(written) > writtenBefore || output.count(failed) > failedBefore;
            }, kTimeoutMs);
            if (!ended || program.output().count(written) == writtenBefore)
                ++failures;
            // The take's history row, its audio file and the engine's parking settle; where the
            // memory is read, a pause as between two thoughts, for the program's work after a
            // take (its heap handed back a moment after the queue drained) to end.
            QTest::qWait(1500);
            if (take >= 20 || marks.contains(take)) {
                QTest::qWait(2500);
                const Memory memory = memoryOf(program.processId());
                if (take >= 20)
                    settled.push_back({take, memory});
                if (marks.contains(take) || take == takes) {
                    atTake[take] = memory;
                    keepMemoryMap(program.processId(), route, take);
                }
            }
        }
    }

    state.counters["rss_start_mb"] = start.rssMb;
    state.counters["anon_start_mb"] = start.anonMb;
    for (const auto &[take, memory] : atTake) {
        state.counters["rss_take_" + std::to_string(take) + "_mb"] = memory.rssMb;
        state.counters["anon_take_" + std::to_string(take) + "_mb"] = memory.anonMb;
    }
    if (atTake.contains(20) && atTake.contains(takes) && takes > 20) {
        const double growth = atTake[takes].rssMb - atTake[20].rssMb;
        state.counters["growth_20_to_last_mb"] = growth;
        state.counters["per_take_20_to_last_kb"] = growth * 1024.0 / double(takes - 20);
    }
    if (const std::optional<Slope> rss = slopeOf(settled, &Memory::rssMb)) {
        state.counters["slope_rss_kb_per_take"] = rss->kbPerTake;
        state.counters["slope_rss_error_kb"] = rss->standardErrorKb;
    }
    if (const std::optional<Slope> anon = slopeOf(settled, &Memory::anonMb)) {
        state.counters["slope_anon_kb_per_take"] = anon->kbPerTake;
        state.counters["slope_anon_error_kb"] = anon->standardErrorKb;
    }
    state.counters["takes"] = takes;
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
        qputenv("TALVENOR_SOURCE_DIR", TALVENOR_SOURCE_DIR);
        benchmark::RegisterBenchmark("program_memory/managed_route", BM_ProgramMemory)
            ->Arg(int(Route::managed))
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("program_memory/own_provider", BM_ProgramMemory)
            ->Arg(int(Route::ownProvider))
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    } else {
        std::fprintf(stderr, "memory_bench: run it inside scripts/with-desktop\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
