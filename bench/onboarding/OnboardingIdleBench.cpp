// The idle onboarding window of the real program: bin/talvenor from an empty home folder on the
// headless desktop, walked page by page as a user does (xdotool clicks, the real hotkey, speech at
// the virtual microphone only where a page waits for it). On each page, once its entrance has
// played, nothing is touched for ten seconds and the program's CPU time (user + system, /proc)
// over them is taken as a share of one core, with each thread's part. The microphone page is
// measured in silence, its check listening, twice: on the desktop's virtual microphone, a pipe
// source that hands audio on in pieces of about 11 ms whatever the record stream asks for, and on
// a timer-driven source that delivers in the fragment the stream was granted, as a sound card does
// (a remap of the null sink's monitor, made the default microphone for that measurement only).
//
//   onboarding/idle_cpu   one counter per page: <step>_<page>_cpu_percent, and
//                         2_microphone_timer_source_cpu_percent for the timer-driven source;
//                         worst_page_cpu_percent and worst_page_timer_source_cpu_percent
//
// Run it inside a headless desktop, pinned to the cores it may use:
//   taskset -c 4-7 scripts/with-desktop build/release/bench/onboarding/onboarding_idle_bench
// With PERF_DIR set, `perf record` keeps a profile of each page's measured seconds in that folder.
#include "history/HistoryAudioFile.h"
#include "support/DesktopUserInput.h"
#include "support/EnglishStringTable.h"
#include "support/LaunchedProgram.h"
#include "support/PacedMicFeeder.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <optional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr int kTimeoutMs = 20000;
constexpr int kMeasuredMs = 10000;
// Long enough for a page's entrance, its fades and the scroll into place.
constexpr int kSettleMs = 3000;

// User plus system time of a process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray content = stat.readAll();
    const QList<QByteArray> fields = content.mid(content.lastIndexOf(')') + 2).split(' ');
    // Fields 14 and 15 overall: utime and stime, in clock ticks.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// User plus system time of each thread of a process, in seconds, by thread id.
std::map<qint64, std::pair<QString, double>> threadCpuSeconds(qint64 pid)
{
    std::map<qint64, std::pair<QString, double>> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = stat.readAll();
        const qsizetype open = content.indexOf('(');
        const qsizetype close = content.lastIndexOf(')');
        const QList<QByteArray> fields = content.mid(close + 2).split(' ');
        threads[task.toLongLong()] = {QString::fromUtf8(content.mid(open + 1, close - open - 1)),
                                      (fields.value(11).toDouble() + fields.value(12).toDouble())
                                          / double(sysconf(_SC_CLK_TCK))};
    }
    return threads;
}

struct IdleShare {
    double share = 0;
    QString threads; // the threads that took any of it, one line each
};

// The program's share of one core over `milliseconds` in which nothing is asked of it.
IdleShare idleCoreShare(qint64 pid, int milliseconds)
{
    const double before = cpuSeconds(pid);
    const auto threadsBefore = threadCpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(milliseconds);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    IdleShare result{.share = (cpuSeconds(pid) - before) / seconds * 100, .threads = {}};
    for (const auto &[thread, nameAndTime] : threadCpuSeconds(pid)) {
        const auto earlier = threadsBefore.find(thread);
        const double used = nameAndTime.second - (earlier == threadsBefore.end() ? 0 : earlier->second.second);
        if (used > 0)
            result.threads += QStringLiteral("    %1 %2 %\n").arg(nameAndTime.first, -16).arg(used / seconds * 100, 5, 'f', 2);
    }
    return result;
}

// pactl's output (untranslated), or nothing when it failed.
std::optional<QString> pactl(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(kTimeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The index of the source named `name`, from `pactl list short sources`.
std::optional<QString> sourceIndex(const QString &name)
{
    const std::optional<QString> sources = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    for (const QString &line : sources.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 1 && fields[1] == name)
            return fields[0];
    }
    return std::nullopt;
}

// Makes `name` the default source and waits until every client's record stream is on it and
// running: the microphone check has followed the default and listens there. (The remap source's
// own stream on its master is the server's, without a client.)
bool moveCheckTo(const QString &name)
{
    const std::optional<QString> index = sourceIndex(name);
    if (!index || !pactl({QStringLiteral("set-default-source"), name}))
        return false;
    QString outputs;
    const bool moved = QTest::qWaitFor([&] {
        outputs = pactl({QStringLiteral("list"), QStringLiteral("source-outputs")}).value_or(QString());
        // One block per stream, opened by "Source Output #<n>": its client, source and cork state.
        int clientStreams = 0;
        bool allListening = true;
        for (const QString &block : outputs.split(QStringLiteral("Source Output #"), Qt::SkipEmptyParts)) {
            if (block.contains(QStringLiteral("\tClient: n/a")))
                continue;
            ++clientStreams;
            allListening = allListening && block.contains(QStringLiteral("\tSource: %1\n").arg(*index))
                && block.contains(QStringLiteral("\tCorked: no"));
        }
        return clientStreams > 0 && allListening;
    }, kTimeoutMs);
    if (!moved)
        std::fprintf(stderr, "record streams not all listening on %s (%s):\n%s", qPrintable(name), qPrintable(*index), qPrintable(outputs));
    return moved;
}

QString windowText(const char *key)
{
    return englishText(QStringLiteral("onboarding_window.json"), QString::fromLatin1(key));
}

QString stepTitle(int step)
{
    return englishText(QStringLiteral("onboarding_window.json"), QStringLiteral("onboarding.step.%1.title").arg(step));
}

class OnboardingWalk {
public:
    explicit OnboardingWalk(qint64 pid)
        : m_pid(pid)
    {
    }

    std::optional<ShownAccessible> shown(const QString &name, const QString &role = {}) const
    {
        for (const ShownAccessible &item : shownAccessibles(m_pid)) {
            if (item.name == name && (role.isEmpty() || item.role == role) && !item.frame.isEmpty())
                return item;
        }
        return std::nullopt;
    }

    bool waitForShown(const QString &name) const
    {
        return QTest::qWaitFor([&] { return shown(name).has_value(); }, kTimeoutMs);
    }

    // Presses the button until `arrived` holds: a press during an entrance is ignored.
    bool pressUntil(const QString &button, const std::function<bool()> &arrived) const
    {
        return QTest::qWaitFor([&] {
            if (const std::optional<ShownAccessible> target = shown(button, QStringLiteral("push button")); target && target->isEnabled)
                clickAt(target->frame.center());
            return QTest::qWaitFor(arrived, 1500);
        }, kTimeoutMs);
    }

private:
    qint64 m_pid;
};

void BM_IdleOnboardingWindow(benchmark::State &state)
{
    const auto clip = HistoryAudioFile::readSamples(QDir(sourceDir()).filePath(QStringLiteral("resources/asr-verify.wav")));
    if (!clip) {
        state.SkipWithError("no speech clip");
        return;
    }
    std::atomic<bool> speaking = false;
    // The 16 kHz clip at the virtual microphone's 48 kHz while speaking; silence otherwise.
    PacedMicFeeder microphone(qEnvironmentVariable("WD_MIC_FIFO"), [&speaking, speech = *clip](qint64 frame) {
        return speaking.load() ? speech[std::size_t(frame / 3) % speech.size()] : 0.0f;
    });
    LaunchedProgram program;
    if (!program.start()
        || !program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh .*listenEligible=true)")), kTimeoutMs)) {
        state.SkipWithError("the program did not come up");
        return;
    }
    const qint64 pid = program.processId();
    const OnboardingWalk walk(pid);
    const QString continueText = windowText("onboarding.continue");
    const QString skipText = windowText("onboarding.skip");
    const QString startText = englishText(QStringLiteral("onboarding_completion.json"), QStringLiteral("onboarding.completion.ready"));
    const QString demoWaiting = englishText(QStringLiteral("hotkey.json"), QStringLiteral("onboarding.hotkey.action.waiting"));
    const QString demoPressAgain = englishText(QStringLiteral("hotkey.json"), QStringLiteral("onboarding.hotkey.action.click_again"));
    const char *pageNames[] = {"1_permissions", "2_microphone", "3_hotkey", "4_cleanup", "5_translation", "6_glossary", "7_completion"};
    std::vector<std::pair<std::string, double>> figures;
    const auto measure = [&](int step, const char *variant = "") {
        QTest::qWait(kSettleMs);
        const std::string page = std::string(pageNames[step - 1]) + variant;
        // PERF_DIR=<folder> keeps a profile of each page's quiet seconds there: what woke the window.
        std::optional<QProcess> perf;
        if (const QString folder = qEnvironmentVariable("PERF_DIR"); !folder.isEmpty()) {
            perf.emplace();
            perf->start(QStringLiteral("perf"), {QStringLiteral("record"), QStringLiteral("-F"), QStringLiteral("2000"),
                                                 QStringLiteral("-g"), QStringLiteral("-o"),
                                                 QDir(folder).filePath(QString::fromStdString(page) + QStringLiteral(".data")),
                                                 QStringLiteral("-p"), QString::number(pid), QStringLiteral("--"),
                                                 QStringLiteral("sleep"), QString::number(kMeasuredMs / 1000)});
            perf->waitForStarted();
        }
        const IdleShare idle = idleCoreShare(pid, kMeasuredMs);
        if (perf)
            perf->waitForFinished(30000);
        figures.emplace_back(page, idle.share);
        std::fprintf(stderr, "%-29s %5.2f %% of a core\n%s", page.c_str(), idle.share, qPrintable(idle.threads));
    };
    const auto fail = [&](const char *why) {
        state.SkipWithError(why);
        std::fprintf(stderr, "%s\n%s\n", why, qPrintable(program.output()));
    };

    for (auto _ : state) {
        if (!walk.waitForShown(stepTitle(1)))
            return fail("onboarding did not open");
        measure(1);
        if (!walk.pressUntil(continueText, [&] { return walk.shown(stepTitle(2)).has_value(); }))
            return fail("the permissions page did not move on");

        measure(2);
        // The same quiet seconds on a source scheduled by its own timer, then back to the pipe
        // source, which alone can carry the speech that opens Continue.
        const std::optional<QString> remap = pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                                    QStringLiteral("master=nullsink.monitor"), QStringLiteral("source_name=timermic"),
                                                    QStringLiteral("source_properties=device.description=TimerMic")});
        if (!remap || !moveCheckTo(QStringLiteral("timermic")))
            return fail("the microphone check did not move to the timer-driven source");
        measure(2, "_timer_source");
        if (!moveCheckTo(QStringLiteral("vmic")))
            return fail("the microphone check did not come back to the virtual microphone");
        pactl({QStringLiteral("unload-module"), remap->trimmed()});
        // Continue opens once the page heard the user.
        speaking = true;
        QTest::qWait(1500);
        const bool heard = walk.pressUntil(continueText, [&] { return walk.shown(stepTitle(3)).has_value(); });
        speaking = false;
        if (!heard)
            return fail("the microphone page did not move on");

        if (!walk.waitForShown(demoWaiting))
            return fail("the hotkey demo does not invite a press");
        measure(3);
        const bool demoStarted = QTest::qWaitFor([&] {
            runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")});
            return QTest::qWaitFor([&] { return walk.shown(demoPressAgain).has_value(); }, 1500);
        }, kTimeoutMs);
        if (!demoStarted)
            return fail("the hotkey demo did not start");
        runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")});
        if (!walk.pressUntil(continueText, [&] { return walk.shown(stepTitle(4)).has_value(); }))
            return fail("the hotkey page did not move on");

        for (int step = 4; step <= 6; ++step) {
            measure(step);
            const QString next = step == 6 ? startText : stepTitle(step + 1);
            if (!walk.pressUntil(skipText, [&] { return walk.shown(next).has_value(); }))
                return fail("a practice page was not skipped");
        }

        const bool startOpened = QTest::qWaitFor([&] {
            const std::optional<ShownAccessible> start = walk.shown(startText, QStringLiteral("push button"));
            return start && start->isEnabled;
        }, kTimeoutMs);
        if (!startOpened)
            return fail("the completion page's start button never opened");
        measure(7);
    }
    // The fragment each record stream was granted: what sets a timer-driven source's wake-ups.
    for (const QString &line : program.output().split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("[AudioCapture] record stream fragment=")))
            std::fprintf(stderr, "%s\n", qPrintable(line));
    }
    // The worst page as the rig's pipe source has it, and as a microphone scheduled by its sound
    // card's timer has it (the microphone page's figure on the timer-driven source).
    double worst = 0;
    double worstOnTimerSource = 0;
    for (const auto &[page, share] : figures) {
        state.counters[page + "_cpu_percent"] = share;
        worst = std::max(worst, share);
        if (page != pageNames[1])
            worstOnTimerSource = std::max(worstOnTimerSource, share);
    }
    state.counters["worst_page_cpu_percent"] = worst;
    state.counters["worst_page_timer_source_cpu_percent"] = worstOnTimerSource;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsSet("WD_ROOT")) {
        qputenv("TALVENOR_BUILD_DIR", TALVENOR_BUILD_DIR);
        qputenv("TALVENOR_SOURCE_DIR", TALVENOR_SOURCE_DIR);
        benchmark::RegisterBenchmark("onboarding/idle_cpu", BM_IdleOnboardingWindow)->Iterations(1)->Unit(benchmark::kSecond);
    } else {
        std::fprintf(stderr, "onboarding_idle_bench: run it inside scripts/with-desktop\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
