// How long the main thread is held where a target is slow or the work is large: typing 250
// distinct Chinese characters (far more than the keymap's spare keycodes), an element check
// against a program that stopped answering (SIGSTOP), and a paste while the clipboard holds a
// 1920x1080 image offered in every encoding Qt writes. Needs a desktop with an accessibility
// bus:  scripts/with-desktop build/release/bench/insertion/insertion_stall_bench

#include "insertion/SystemTextInsertionBackend.h"
#include "insertion/TextInsertionService.h"
#include "insertion/TextReadBack.h"
#include "platform/AccessibilityService.h"
#include "platform/Clipboard.h"
#include "platform/linux/XTestKeyboardSynthesizer.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "platform/TextInputInteractionClock.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>

using namespace talvenor;

namespace {

constexpr int kWaitMs = 10000;

// The insertion stack over the real desktop, and one helper window to write into.
class StallRig {
public:
    StallRig()
        : m_keyboard(XTestKeyboardSynthesizer::create(m_record))
        , m_backend(*m_accessibility, *m_workspace, *m_keyboard, *m_clipboard, m_interactions, [] { return true; })
        , m_service(m_backend, SystemClock::instance(), m_interactions)
    {
        m_service.onDiagnostic = [](const QString &line) {
            if (qEnvironmentVariableIsSet("BENCH_LOG"))
                std::fprintf(stderr, "%s\n", qPrintable(line));
        };
    }
    ~StallRig() { stop(m_target); }

    TextInsertionService &service() { return m_service; }

    // Empties the field through accessibility and waits until it reads empty.
    void clear(const TextInsertionService::TargetPtr &target)
    {
        m_backend.setSelectedRange(target->element, {0, m_backend.readValue(target->element).value_or(QString()).size()});
        m_backend.writeSelectedText(QString(), target->element);
        (void)QTest::qWaitFor([&] { return m_backend.readValue(target->element) == QString(); }, kWaitMs);
    }
    SystemTextInsertionBackend &backend() { return m_backend; }
    QProcess &target() { return m_target; }

    // Starts the Qt helper with the arguments and captures its focused field.
    TextInsertionService::TargetPtr startTarget(const QStringList &arguments)
    {
        stop(m_target);
        if (!start(m_target, arguments))
            return nullptr;
        TextInsertionService::TargetPtr captured;
        (void)QTest::qWaitFor([&] {
            captured = m_service.captureTarget();
            if (captured && captured->isCapturePending())
                (void)QTest::qWaitFor([&] { return !captured->isCapturePending(); }, kWaitMs);
            return captured && captured->element;
        }, kWaitMs);
        return captured && captured->element ? captured : nullptr;
    }

    // A second helper that takes the clipboard with a caption and an image of that size; the
    // target is brought back to the front afterwards.
    bool takeClipboard(const QString &imageSize)
    {
        stop(m_clipboardOwner);
        const quint64 changes = m_clipboard->changeCount();
        if (!start(m_clipboardOwner, {"", "600", "--clipboard", "caption", "--clipboard-image", imageSize})
            || !QTest::qWaitFor([&] { return m_clipboard->changeCount() != changes; }, kWaitMs))
            return false;
        const qint64 pid = m_target.processId();
        return m_workspace->activate(pid) && QTest::qWaitFor([&] {
            const auto frontmost = m_workspace->frontmostApplication();
            return frontmost && frontmost->processId == pid;
        }, kWaitMs);
    }

private:
    bool start(QProcess &process, const QStringList &arguments)
    {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(TALVENOR_QT_TEXT_APP), arguments);
        if (!process.waitForStarted())
            return false;
        return QTest::qWaitFor([&] {
            const auto frontmost = m_workspace->frontmostApplication();
            return frontmost && frontmost->processId == process.processId();
        }, kWaitMs);
    }

    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGCONT);
        process.kill();
        process.waitForFinished();
    }

    SyntheticKeyEventRecord m_record{SystemClock::instance()};
    TextInputInteractionClock m_interactions;
    std::unique_ptr<AccessibilityService> m_accessibility = accessibilityBackends::create();
    std::unique_ptr<Workspace> m_workspace = workspaceBackends::create();
    std::unique_ptr<Clipboard> m_clipboard = clipboardBackends::create();
    std::unique_ptr<XTestKeyboardSynthesizer> m_keyboard;
    SystemTextInsertionBackend m_backend;
    TextInsertionService m_service;
    QProcess m_target;
    QProcess m_clipboardOwner;
};

StallRig *g_rig = nullptr;

// The longest the event loop went without running a 10 ms timer while the task ran.
template<typename T>
std::pair<T, qint64> awaitWithLongestGap(QCoro::Task<T> task)
{
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
    sinceTick.start();
    ticker.start();
    T result = QCoro::waitFor(std::move(task));
    return {std::move(result), std::max(longestGapMs, sinceTick.elapsed())};
}

void distinctChineseTyping(benchmark::State &state)
{
    QString text;
    for (char32_t codePoint = 0x4e00; codePoint < 0x4e00 + 250; ++codePoint)
        text += QString::fromUcs4(&codePoint, 1);
    const auto target = g_rig->startTarget({"", "600"});
    if (!target) {
        state.SkipWithError("the helper's field was not captured");
        return;
    }
    qint64 longestGapMs = 0;
    int unverified = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_rig->clear(target);
        state.ResumeTiming();
        const auto [result, gapMs] = awaitWithLongestGap(
            g_rig->service().postKeyboardText(text, target->processIdentifier, target, false, 0, [] { return true; }));
        state.PauseTiming();
        longestGapMs = std::max(longestGapMs, gapMs);
        const bool verified = result == TextEventWriteResult::sent
            && QCoro::waitFor(TextReadBack(g_rig->service()).read(target, QString(), text, "keyboard")).isExpected;
        unverified += verified ? 0 : 1;
        state.ResumeTiming();
    }
    state.counters["longest_loop_gap_ms"] = double(longestGapMs);
    state.counters["unverified"] = unverified;
}

void stoppedTargetElementCheck(benchmark::State &state)
{
    const auto target = g_rig->startTarget({"", "600"});
    if (!target) {
        state.SkipWithError("the helper's field was not captured");
        return;
    }
    ::kill(pid_t(g_rig->target().processId()), SIGSTOP);
    int passed = 0;
    for (auto _ : state)
        passed += g_rig->backend().isElementValid(target->element, target->window, target->processIdentifier) ? 1 : 0;
    ::kill(pid_t(g_rig->target().processId()), SIGCONT);
    state.counters["passed"] = passed;
}

void pasteOverScreenImage(benchmark::State &state)
{
    int notSent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto target = g_rig->startTarget({"", "600"});
        const bool owned = target && g_rig->takeClipboard(QStringLiteral("1920x1080"));
        state.ResumeTiming();
        if (!owned) {
            state.SkipWithError("the helper did not take the clipboard");
            break;
        }
        const TextEventWriteResult result = QCoro::waitFor(
            g_rig->service().pasteText(QStringLiteral("pasted"), target->processIdentifier, [] { return true; }));
        notSent += result == TextEventWriteResult::sent ? 0 : 1;
    }
    state.counters["not_sent"] = notSent;
}

} // namespace

BENCHMARK(stoppedTargetElementCheck)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(pasteOverScreenImage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// Last: after hundreds of keymap changes openbox gives the input focus to no new window (the X
// focus stays PointerRoot while _NET_ACTIVE_WINDOW names it), so no helper is started after it.
BENCHMARK(distinctChineseTyping)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !accessibilityBackends::create()->isAvailable()) {
        std::fprintf(stderr, "insertion_stall_bench: needs a desktop with an accessibility bus (scripts/with-desktop)\n");
        return 1;
    }
    StallRig rig;
    g_rig = &rig;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
