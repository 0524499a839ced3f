// Time of one final delivery of 500 characters into a text field of another process (the Qt
// helper's multi-line field) through the whole flow: route choice, selection and its
// confirmation, the write and the read-back. Per route: keys into the focused field, and an
// accessibility write while another application (zenity) is in front. Needs a desktop with an
// accessibility bus: scripts/with-desktop build/release/bench/insertion/insertion_delivery_bench

#include "DesktopInsertionPlatform.h"
#include "DictatedText.h"
#include "insertion/SystemTextInsertionBackend.h"
#include "insertion/TextDeliveryService.h"
#include "insertion/TextInsertionService.h"
#include "platform/AccessibilityService.h"
#include "platform/Clipboard.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "platform/TextInputInteractionClock.h"
#include "platform/Workspace.h"
#include "platform/linux/XTestKeyboardSynthesizer.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QProcess>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace talvenor;
using talvenor::bench::dictatedText;

namespace {

// Limit in milliseconds for each single wait, not for a whole step: emptyTarget() can use it up
// several times over.
constexpr int kWaitMs = 10000;

// The two programs and the delivery flow on top of the shared platform. Base members outlive the
// ones declared here, so the service that delivery is built on is destroyed after it.
struct Desktop : talvenor::bench::DesktopInsertionPlatform {
    std::unique_ptr<TextDeliveryService> delivery;
    QProcess app;
    QProcess other;

    bool startProgram(QProcess &process, const QString &program, const QStringList &arguments)
    {
        // Never a pipe: the helper would block on its output while this process waits for it.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        return process.waitForStarted() && bringForward(process);
    }

    bool bringForward(QProcess &process)
    {
        // Activation is only a request to the window manager, so the polling below decides whether
        // it worked.
        workspace->activate(process.processId());
        return QTest::qWaitFor([&] {
            const auto frontmost = workspace->frontmostApplication();
            return frontmost && frontmost->processId == process.processId();
        }, kWaitMs);
    }

    // The second program comes to the front when it starts, so the helper is activated again at
    // the end. Both windows then stay open for all runs, and changing route only means switching
    // between them.
    bool start()
    {
        if (!createService())
            return false;
        delivery = std::make_unique<TextDeliveryService>(*service);
        return startProgram(app, QStringLiteral(TALVENOR_QT_TEXT_APP),
                            {QString(), QStringLiteral("600"), QStringLiteral("--focus"), QStringLiteral("text")})
            && startProgram(other, QStringLiteral("zenity"), {QStringLiteral("--entry")}) && bringForward(app);
    }

    // An empty field captured afresh, with the helper in front.
    TextInsertionService::TargetPtr emptyTarget()
    {
        if (!bringForward(app))
            return nullptr;
        TextInsertionService::TargetPtr target = captureField(kWaitMs);
        if (!target)
            return nullptr;
        // An unreadable field is not cleared here; the baseline check at the end decides whether
        // it can be used.
        if (const std::optional<QString> current = backend->readValue(target->element); current && !current->isEmpty()) {
            backend->setSelectedRange(target->element, {0, current->size()});
            backend->writeSelectedText(QString(), target->element);
            (void)QTest::qWaitFor([&] { return backend->readValue(target->element) == QString(); }, kWaitMs);
            // The first capture still has the old text as its baseline, so the cleared field has
            // to be captured again.
            target = captureField(kWaitMs);
        }
        return target && target->element && target->baseline == QString() ? target : nullptr;
    }

    // Runs before the QProcess members are destroyed, so neither is still running when its own
    // destructor is reached.
    ~Desktop()
    {
        for (QProcess *process : {&app, &other}) {
            process->kill();
            process->waitForFinished();
        }
    }
};

// Benchmarks are registered before main() runs, while Desktop needs a QApplication, so they reach
// it through this pointer.
Desktop *g_desktop = nullptr;

// The route is never passed to the delivery call; it only decides which window is in front when
// that call starts.
enum class Route { keyboardExactFocus, axBackground };

void finalDelivery(benchmark::State &state, Route route)
{
    Desktop &desktop = *g_desktop;
    const QString text = dictatedText();
    int unverified = 0;
    for (auto _ : state) {
        // Emptying the field and switching windows stay out of the measured time.
        state.PauseTiming();
        const TextInsertionService::TargetPtr target = desktop.emptyTarget();
        if (!target) {
            state.SkipWithError("the field could not be captured empty");
            break;
        }
        // Must follow the capture, which takes the focused field of whichever program is in front;
        // done earlier, it would look in zenity.
        if (route == Route::axBackground && !desktop.bringForward(desktop.other)) {
            state.SkipWithError("zenity did not come forward");
            break;
        }
        state.ResumeTiming();
        const InsertionResult result = QCoro::waitFor(desktop.delivery->insert(text, target, false, false,
                                                                               TextInsertionIntent::automatic));
        // A total over the run, not an average: one unconfirmed delivery in five iterations
        // reports 1.
        unverified += result == InsertionResult::verified ? 0 : 1;
    }
    state.counters["unverified"] = unverified;
}

} // namespace

// Wall time, because much of the work happens in other processes and in waits that this process's
// CPU time would miss.
BENCHMARK_CAPTURE(finalDelivery, keyboard_exact_focus, Route::keyboardExactFocus)
    ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(finalDelivery, ax_background, Route::axBackground)
    ->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    Desktop desktop;
    if (!desktop.start()) {
        std::fprintf(stderr, "insertion_delivery_bench: needs a desktop with an accessibility bus (scripts/with-desktop)\n");
        return 1;
    }
    // Must be set before the benchmarks run, since finalDelivery dereferences it unchecked.
    g_desktop = &desktop;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
