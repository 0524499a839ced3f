// Time to write 500 characters of mixed text (Latin, Chinese, an emoji, new lines) into a
// multi-line field of another process, a Qt one (QTextEdit) and a GTK one (mousepad), and
// read them back verified: by accessibility, by typed keyboard events, and by paste (which
// holds the clipboard for 500 ms before it returns). Needs a desktop with an accessibility bus.

#include "DesktopInsertionPlatform.h"
#include "DictatedText.h"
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

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace talvenor;
using talvenor::bench::dictatedText;

namespace {

struct Desktop : talvenor::bench::DesktopInsertionPlatform {
    QProcess app;
    TextInsertionService::TargetPtr target;

    bool start(const QString &program, const QStringList &arguments)
    {
        if (!createService())
            return false;
        // The helper prints its whole text on every change and blocks when its output is not
        // read. This process reads only from its event loop, which does not run while it waits
        // for the helper over accessibility: through a pipe each would wait for the other until
        // the call timed out.
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(program, arguments);
        if (!app.waitForStarted())
            return false;
        const bool isFrontmost = QTest::qWaitFor([&] {
            const auto frontmost = workspace->frontmostApplication();
            return frontmost && frontmost->processId == app.processId();
        }, 10000);
        if (isFrontmost)
            target = captureField(10000);
        return target != nullptr;
    }

    // Empties the field and waits until it reads empty.
    void clear()
    {
        const std::optional<QString> current = backend->readValue(target->element);
        if (current && !current->isEmpty()) {
            backend->setSelectedRange(target->element, {0, current->size()});
            backend->writeSelectedText(QString(), target->element);
        }
        (void)QTest::qWaitFor([&] { return backend->readValue(target->element) == QString(); }, 5000);
        backend->setSelectedRange(target->element, {0, 0});
    }

    ~Desktop()
    {
        app.kill();
        app.waitForFinished();
    }
};

Desktop *g_desktop = nullptr;

enum class Method { accessibility, keyboard, paste };

void writeAndVerify(benchmark::State &state, Method method)
{
    Desktop &desktop = *g_desktop;
    const QString text = dictatedText();
    int failures = 0;
    int partialWrites = 0;
    for (auto _ : state) {
        state.PauseTiming();
        desktop.clear();
        state.ResumeTiming();
        QString methodWord;
        switch (method) {
        case Method::accessibility:
            desktop.service->writeSelectedText(text, desktop.target->element);
            methodWord = QStringLiteral("ax");
            break;
        case Method::keyboard:
            if (QCoro::waitFor(desktop.service->postKeyboardText(text, desktop.target->processIdentifier,
                                                                 desktop.target, false, 0, [] { return true; }))
                != TextEventWriteResult::sent)
                ++partialWrites;
            methodWord = QStringLiteral("keyboard");
            break;
        case Method::paste:
            QCoro::waitFor(desktop.service->pasteText(text, desktop.target->processIdentifier, [] { return true; }));
            methodWord = QStringLiteral("clipboard");
            break;
        }
        const bool verified
            = QCoro::waitFor(TextReadBack(*desktop.service).read(desktop.target, QString(), text, methodWord))
                  .isExpected;
        failures += verified ? 0 : 1;
    }
    state.counters["unverified"] = failures;
    if (method == Method::keyboard)
        state.counters["partial"] = partialWrites;
}

void rawTyping(benchmark::State &state)
{
    Desktop &desktop = *g_desktop;
    const QString text = dictatedText();
    for (auto _ : state) {
        state.PauseTiming();
        desktop.clear();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        for (const QString &chunk : splitIntoKeyboardChunks(text, 20))
            QCoro::waitFor(desktop.backend->postKeyboardChunk(chunk, std::nullopt));
        const qint64 postedMs = timer.elapsed();
        QStringList seen;
        (void)QTest::qWaitFor([&] {
            const std::optional<QString> value = desktop.backend->readValue(desktop.target->element);
            const QString shown = value ? QString::number(value->size()) + ":" + value->left(30) : QStringLiteral("nil");
            if (seen.isEmpty() || seen.last() != shown)
                seen << shown + "@" + QString::number(timer.elapsed());
            return value == text;
        }, 20000);
        if (qEnvironmentVariableIsSet("BENCH_LOG"))
            std::fprintf(stderr, "%s\n", qPrintable(seen.join(" | ")));
        std::fprintf(stderr, "posted in %lld ms, landed in %lld ms\n", postedMs, timer.elapsed());
    }
}
BENCHMARK(rawTyping)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_CAPTURE(writeAndVerify, accessibility, Method::accessibility)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(writeAndVerify, keyboard, Method::keyboard)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(writeAndVerify, paste, Method::paste)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // TALVENOR_BENCH_TARGET=gtk writes into mousepad; the default is the Qt helper's QTextEdit.
    const bool isGtk = qEnvironmentVariable("TALVENOR_BENCH_TARGET") == QLatin1String("gtk");
    Desktop desktop;
    const bool started = isGtk ? desktop.start(QStringLiteral("mousepad"), {})
                               : desktop.start(QStringLiteral(TALVENOR_QT_TEXT_APP),
                                               {QString(), QStringLiteral("600"), QStringLiteral("--focus"), QStringLiteral("text")});
    if (!started) {
        std::fprintf(stderr, "insertion_write_bench: needs a desktop with an accessibility bus (scripts/with-desktop)\n");
        return 1;
    }
    g_desktop = &desktop;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
