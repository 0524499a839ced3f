// The capsule in the real program: bin/talvenor runs on the headless desktop with the hold
// hotkey and an OpenAI-compatible provider of the user's own (a fake on 127.0.0.1).
//
//   capsule/key_down_to_painted   left Alt pressed through XTest from this process, then the
//                                 screen under the capsule polled until its pixels change: the
//                                 time from the key event to the capsule on screen, over short
//                                 quiet takes that the program drops (each ends with the capsule
//                                 gone, so every take starts from a hidden capsule). The first
//                                 take finds the capsule's place and is not counted.
//                                 Beside it, where the time goes: the program's own share (its
//                                 "ui_feedback_ms" line, from the hotkey's start to the recording
//                                 look handed to the capsule) and one grab of the capsule's place,
//                                 the granularity of the polling.
//   capsule/cpu                   the program's CPU time (user + system, /proc) as a share of one
//                                 core: while the hotkey is held over a voice-like signal, the
//                                 capsule drawing its waveform; and idle with the capsule hidden.
//
// Each runs without a compositing manager (…/plain) and with xcompmgr (…/composited), where the
// capsule fades in.
//
// Run it inside a headless desktop, pinned to the cores it may use:
//   taskset -c 4-7 scripts/with-desktop build/release/bench/app/capsule_bench
#include "ProgramRoute.h"
#include "fakes/FakeProviderServer.h"
#include "hotkey/HotkeyConfig.h"
#include "platform/BundleInfo.h"
#include "platform/CredentialStore.h"
#include "platform/CredentialStoreLoader.h"
#include "platform/PreferenceStore.h"
#include "providers/ApiKeyKeychain.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/ProviderPreferenceKeys.h"
#include "support/DesktopTextApplication.h"
#include "support/LaunchedProgram.h"
#include "support/Median.h"
#include "support/PacedMicFeeder.h"
#include "support/XClientConnection.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

using namespace talvenor;
using namespace talvenor::testing;
using talvenor::bench::median;

namespace {

constexpr int kTakes = 11;
constexpr int kTimeoutMs = 20000;
constexpr uint32_t kAltLeftKeysym = 0xffe9;

// Left Alt pressed and released through XTest on a connection of this process: no helper
// process between the clock and the key event.
class AltKey {
public:
    AltKey()
    {
        if (!m_connection.isConnected())
            return;
        const xcb_setup_t *setup = xcb_get_setup(m_connection.get());
        const int count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
            xcb_get_keyboard_mapping_reply(m_connection.get(),
                                           xcb_get_keyboard_mapping(m_connection.get(), setup->min_keycode, uint8_t(count)),
                                           nullptr),
            &std::free);
        if (!mapping)
            return;
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        for (int code = 0; code < count; ++code) {
            for (int column = 0; column < mapping->keysyms_per_keycode; ++column) {
                if (keysyms[code * mapping->keysyms_per_keycode + column] == kAltLeftKeysym && !m_keycode)
                    m_keycode = uint8_t(setup->min_keycode + code);
            }
        }
    }
    bool isReady() const { return m_keycode != 0; }
    void press() { send(XCB_KEY_PRESS); }
    void release() { send(XCB_KEY_RELEASE); }

private:
    void send(uint8_t type)
    {
        xcb_test_fake_input(m_connection.get(), type, m_keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        m_connection.roundTrip();
    }

    testing::XClientConnection m_connection;
    uint8_t m_keycode = 0;
};

// The capsule's window while mapped, found by its title.
std::optional<QRect> shownCapsule()
{
    const QString id = runCommand(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                              QStringLiteral("--name"), QStringLiteral("^Talvenor capsule$")})
                           .section(QLatin1Char('\n'), 0, 0)
                           .trimmed();
    if (id.isEmpty())
        return std::nullopt;
    QHash<QString, int> values;
    for (const QString &line :
         runCommand(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split('\n')) {
        const QStringList parts = line.split(QLatin1Char('='));
        if (parts.size() == 2)
            values.insert(parts[0].trimmed(), parts[1].trimmed().toInt());
    }
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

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

// The program's share of one core over `milliseconds` of this process's event loop.
double coreShare(qint64 pid, int milliseconds)
{
    const double before = cpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(milliseconds);
    return (cpuSeconds(pid) - before) / (double(wall.nsecsElapsed()) / 1e9) * 100;
}

// The program up with its engine prepared, a provider, and a microphone whose loudness the
// benchmark switches: a quiet room, or a voice-like signal (a 220 Hz tone whose loudness and
// pitch wander, so the waveform keeps moving).
struct RunningProgram {
    std::optional<QProcess> compositor;
    FakeOpenAICompatibleServer provider;
    std::shared_ptr<std::atomic<bool>> speaking = std::make_shared<std::atomic<bool>>(false);
    std::optional<PacedMicFeeder> microphone;
    LaunchedProgram program;

    ~RunningProgram()
    {
        program.stop();
        if (compositor) {
            compositor->terminate();
            compositor->waitForFinished();
        }
    }

    QString start(bool composited)
    {
        if (composited) {
            compositor.emplace();
            compositor->start(QStringLiteral("xcompmgr"), {});
            if (!compositor->waitForStarted())
                return QStringLiteral("xcompmgr did not start");
            QTest::qWait(500);
        }
        if (!provider.start())
            return QStringLiteral("the fake provider did not start");
        provider.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Dictated")}));
        if (QString error = bench::configureProgram(bench::Route::ownProvider, provider.baseUrl()); !error.isEmpty())
            return error;
        microphone.emplace(qEnvironmentVariable("WD_MIC_FIFO"), [speaking = speaking](qint64 frame) {
            const double t = double(frame) / 48000.0;
            if (!speaking->load())
                return 0.0002f * float(std::sin(2.0 * M_PI * 200.0 * t));
            const double envelope = 0.5 + 0.5 * std::sin(2.0 * M_PI * 3.0 * t);
            return float(0.3 * envelope * std::sin(2.0 * M_PI * (220.0 + 80.0 * std::sin(2.0 * M_PI * 0.7 * t)) * t));
        });
        if (!program.start()
            || !program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Permissions\] source=refresh .*listenEligible=true)")), kTimeoutMs)
            || !program.waitForLine(QRegularExpression(QStringLiteral(R"(\[AudioRecorder\] Engine prepared)")), kTimeoutMs))
            return QStringLiteral("the program did not come up with a prepared engine");
        QTest::qWait(500);
        return {};
    }

    bool waitForMore(const QString &text, qsizetype before)
    {
        return QTest::qWaitFor([&] { return program.output().count(text) > before; }, kTimeoutMs);
    }
};

const QString kHidden = QStringLiteral("[Capsule] hidden");
const QString kShowRecording = QStringLiteral("[Capsule] show mode=recording");

// The program's times from the hotkey's start to the recording look, in the lines of `output`
// that give it after the first `skipped` of them.
std::vector<double> uiFeedbackMs(const QString &output, qsizetype skipped)
{
    static const QRegularExpression line(QStringLiteral(R"(\[StartupLatency\] ui_feedback_ms=(\d+))"));
    std::vector<double> values;
    qsizetype index = 0;
    for (auto match = line.globalMatch(output); match.hasNext(); ++index) {
        const QRegularExpressionMatch found = match.next();
        if (index >= skipped)
            values.push_back(found.captured(1).toDouble());
    }
    return values;
}

void BM_KeyDownToCapsulePainted(benchmark::State &state)
{
    AltKey alt;
    if (!alt.isReady()) {
        state.SkipWithError("no XTest connection with a left Alt key");
        return;
    }
    RunningProgram running;
    if (const QString error = running.start(state.range(0) != 0); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    std::optional<QRect> place;
    std::vector<double> painted, inProgram, grabs;
    int failures = 0;
    for (auto _ : state) {
        for (int take = 0; take < kTakes; ++take) {
            const qsizetype feedbackBefore = running.program.output().count(QStringLiteral("ui_feedback_ms="));
            const qsizetype hiddenBefore = running.program.output().count(kHidden);
            const qsizetype shownBefore = running.program.output().count(kShowRecording);
            const QImage baseline = place ? screen->grabWindow(0, place->x(), place->y(), place->width(), place->height()).toImage()
                                          : QImage();
            QElapsedTimer clock;
            clock.start();
            alt.press();
            if (place) {
                // The capsule's pixels differ from what lay there: it is painted.
                std::optional<double> ms;
                while (!ms && clock.elapsed() < 2000) {
                    const qint64 grabStart = clock.nsecsElapsed();
                    const QImage now = screen->grabWindow(0, place->x(), place->y(), place->width(), place->height()).toImage();
                    grabs.push_back(double(clock.nsecsElapsed() - grabStart) / 1e6);
                    if (now != baseline)
                        ms = double(clock.nsecsElapsed()) / 1e6;
                }
                if (ms) {
                    painted.push_back(*ms);
                    if (running.waitForMore(QStringLiteral("ui_feedback_ms="), feedbackBefore)) {
                        const std::vector<double> taken = uiFeedbackMs(running.program.output(), feedbackBefore);
                        if (!taken.empty())
                            inProgram.push_back(taken.front());
                    }
                } else {
                    ++failures;
                }
            } else if (running.waitForMore(kShowRecording, shownBefore)) {
                QTest::qWait(300);
                place = shownCapsule();
            }
            QTest::qWait(600);
            alt.release();
            // A short quiet take is dropped and its capsule goes: the next take starts hidden.
            if (!running.waitForMore(kHidden, hiddenBefore))
                ++failures;
            QTest::qWait(400);
        }
    }
    if (!place)
        state.SkipWithError("the capsule never showed");
    state.counters["median_key_down_to_painted_ms"] = median(painted);
    state.counters["max_key_down_to_painted_ms"] = painted.empty() ? 0 : *std::max_element(painted.begin(), painted.end());
    state.counters["median_in_program_ms"] = median(inProgram);
    state.counters["median_grab_ms"] = median(grabs);
    state.counters["takes"] = double(painted.size());
    state.counters["failures"] = failures;
}

void BM_ProgramCpu(benchmark::State &state)
{
    AltKey alt;
    if (!alt.isReady()) {
        state.SkipWithError("no XTest connection with a left Alt key");
        return;
    }
    RunningProgram running;
    if (const QString error = running.start(state.range(0) != 0); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const qint64 pid = running.program.processId();
    double recording = -1;
    double hidden = -1;
    for (auto _ : state) {
        const qsizetype hiddenBefore = running.program.output().count(kHidden);
        running.speaking->store(true);
        alt.press();
        if (!running.waitForMore(kShowRecording, 0)) {
            state.SkipWithError("the capsule never showed");
            return;
        }
        QTest::qWait(1000); // past the start and the fade-in
        recording = coreShare(pid, 5000);
        running.speaking->store(false);
        alt.release();
        running.waitForMore(kHidden, hiddenBefore);
        QTest::qWait(3000); // the take's processing and the hide settle
        hidden = coreShare(pid, 5000);
    }
    state.counters["recording_capsule_cpu_percent"] = recording;
    state.counters["hidden_capsule_cpu_percent"] = hidden;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsSet("WD_ROOT")) {
        qputenv("TALVENOR_BUILD_DIR", TALVENOR_BUILD_DIR);
        for (const bool composited : {false, true}) {
            const std::string desktop = composited ? "/composited" : "/plain";
            benchmark::RegisterBenchmark(("capsule/key_down_to_painted" + desktop).c_str(), BM_KeyDownToCapsulePainted)
                ->Arg(composited ? 1 : 0)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("capsule/cpu" + desktop).c_str(), BM_ProgramCpu)
                ->Arg(composited ? 1 : 0)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    } else {
        std::fprintf(stderr, "capsule_bench: run it inside scripts/with-desktop\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
