// Goal: 10 000 characters arriving in 20-character chunks, each chunk shown within one frame:
// a median of 4 ms or less of main-thread work per chunk (model update, view update, scroll to
// the end and the panel's paint for the next frame), and no chunk over 16 ms. Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/<dir>/bench/result_panel/result_panel_streaming_bench

#include "support/Median.h"

#include "platform/Clock.h"
#include "result_panel/ResultPanelLayout.h"
#include "result_panel/TextEditorContent.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <time.h>

using namespace talvenor;

namespace {

constexpr int kTotalCharacters = 10000;
constexpr int kChunkCharacters = 20;

QString streamedText()
{
    const QString sentence = QStringLiteral("The quick reply keeps arriving while the reader watches it grow. ");
    QString text;
    while (text.size() < kTotalCharacters)
        text += sentence;
    return text.left(kTotalCharacters);
}

// The main thread's own CPU time: on a shared machine the wall clock also counts waiting for a
// core, which is not work the panel does.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::vector<double> summary(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {bench::median(values), values[values.size() * 99 / 100], values.back(),
            double(std::count_if(values.begin(), values.end(), [](double ms) { return ms > 16; }))};
}

// Counts the paints of the arriving text, so the figures show that each chunk was drawn.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void BM_StreamChunks(benchmark::State &state)
{
    const QString text = streamedText();
    std::vector<double> chunkMs;
    std::vector<double> chunkCpuMs;
    PaintCounter paintCounter;
    for (auto _ : state) {
        EditableTextProvider model;
        model.setStreaming(true);
        const ThemeRecord &theme = resultPanelLayout::plainTheme();
        TextEditorContent content(model, [&theme]() -> const ThemeRecord & { return theme; }, SystemClock::instance(),
                                  {.onClose = [] {}, .onCopy = [] {}, .onApply = [] {}});
        content.show();
        QCoreApplication::processEvents();
        content.streamView()->viewport()->installEventFilter(&paintCounter);
        QElapsedTimer timer;
        for (int at = kChunkCharacters; at <= text.size(); at += kChunkCharacters) {
            timer.start();
            const double cpuStart = threadCpuMs();
            model.setEditableText(text.left(at));
            // Delivers the update request: the panel paints once, as it would for the next frame.
            QCoreApplication::processEvents();
            chunkMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            chunkCpuMs.push_back(threadCpuMs() - cpuStart);
        }
    }
    const std::vector<double> wall = summary(chunkMs);
    const std::vector<double> cpu = summary(chunkCpuMs);
    state.counters["chunks"] = double(chunkMs.size());
    state.counters["stream_paints"] = double(paintCounter.paints);
    state.counters["wall_median_ms"] = wall[0];
    state.counters["wall_p99_ms"] = wall[1];
    state.counters["wall_max_ms"] = wall[2];
    state.counters["wall_over_16ms"] = wall[3];
    state.counters["cpu_median_ms"] = cpu[0];
    state.counters["cpu_p99_ms"] = cpu[1];
    state.counters["cpu_max_ms"] = cpu[2];
    state.counters["cpu_over_16ms"] = cpu[3];
}
BENCHMARK(BM_StreamChunks)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
