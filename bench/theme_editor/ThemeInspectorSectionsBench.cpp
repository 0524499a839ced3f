// Goals: importing a 16,384 × 3,906 JPEG into an image layer never holds the window up for more
// than 100 ms at a time (the longest gap between 2 ms timer ticks on the main thread is
// reported as main_thread_stall_ms, with the import's wall time and the process's peak RSS);
// one capsule width change through the geometry rules, stored in the draft, with the whole
// editor window repainted, takes at most 16 ms.
// Run offscreen, with the program's resources:
//   QT_QPA_PLATFORM=offscreen TALVENOR_SOURCE_DIR=$PWD TALVENOR_BUILD_DIR=$PWD/build/release
//   build/release/bench/theme_editor/theme_inspector_sections_bench

#include "providers/LocalizationFixture.h"
#include "ThemeEditorBenchWindow.h"

#include "core/MainThreadQueue.h"
#include "platform/AudioFileReader.h"
#include "platform/Clock.h"
#include "platform/MotionPreferences.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorWindow.h"
#include "theme_editor/inspectors/ThemeImageImporter.h"
#include "theme_editor/inspectors/ThemeInspectorGeometry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace talvenor;

namespace {

using bench::buildDir;
using bench::gradientPNG;
using bench::settle;

struct Editor : bench::ThemeEditorBenchWindow {
    Editor()
        : ThemeEditorBenchWindow(true)
    {
        window->resize(1272, 760);
        window->show();
        QApplication::processEvents();
    }
};

void writeHugeJpeg(const QString &path)
{
    QImage image(16384, 3906, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x / 64 + y / 32) % 256, (x * 3 + y) % 256, (y / 8) % 256);
    }
    image.save(path, "JPEG", 85);
}

// A photograph-like picture at the importer's largest accepted size, written once by a child
// process, so its 256 MB canvas stays out of this process's peak resident size.
QString hugeJpeg(const QTemporaryDir &folder)
{
    const QString path = folder.filePath(QStringLiteral("panorama.jpg"));
    const pid_t child = fork();
    if (child == 0) {
        writeHugeJpeg(path);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return path;
}

double peakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_ImportHugeJpegIntoAnImageLayer(benchmark::State &state)
{
    Editor editor;
    QTemporaryDir folder;
    const QString path = hugeJpeg(folder);
    ThemeEditorView &view = editor.window->view();
    view.selectTreeObject(ThemeEditorObject::capsuleBackgroundImage);
    QApplication::processEvents();
    ThemeImageImporter &importer = view.imageImporter();

    double longestStallMs = 0;
    double wallMs = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&importer, &ThemeImageImporter::importFinished, &loop, &QEventLoop::quit);
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestStallMs = std::max(longestStallMs, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        QElapsedTimer wall;
        wall.start();
        sinceTick.start();
        tick.start();
        importer.importFile(ThemeAssetRole::capsuleBackground, path);
        loop.exec();
        // The import's step is applied; let the window draw the result.
        for (int turn = 0; turn < 5; ++turn)
            QApplication::processEvents();
        editor.window->repaint();
        longestStallMs = std::max(longestStallMs, sinceTick.nsecsElapsed() / 1e6);
        wallMs = wall.nsecsElapsed() / 1e6;
        tick.stop();
        if (!editor.window->draft().assets().contains(ThemeAssetRole::capsuleBackground))
            state.SkipWithError("the image was not imported");
        state.PauseTiming();
        editor.window->draft().undo();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["wall_ms"] = wallMs;
    state.counters["main_thread_stall_ms"] = longestStallMs;
    state.counters["peak_rss_mb"] = peakResidentMB();
}
BENCHMARK(BM_ImportHugeJpegIntoAnImageLayer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CapsuleWidthChangeWithRepaint(benchmark::State &state)
{
    Editor editor;
    ThemeEditorView &view = editor.window->view();
    view.selectTreeObject(ThemeEditorObject::capsule);
    QApplication::processEvents();
    ThemeEditorDraft &draft = editor.window->draft();
    ThemeDefinition wide = draft.definition();
    wide.capsuleSize.width = 240;
    wide.capsule.contentInsets = {6, 60, 6, 40};
    draft.setDefinition(wide);
    bool isNarrow = false;
    for (auto _ : state) {
        isNarrow = !isNarrow;
        draft.setDefinition(themeInspectorGeometry::applyCapsuleGeometry(draft.definition(), isNarrow ? 80.0 : 240.0,
                                                                         std::nullopt));
        editor.window->repaint();
    }
}
BENCHMARK(BM_CapsuleWidthChangeWithRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // What the benchmarks draw is the program's English texts, as a user sees them.
    const talvenor::testing::ScopedLanguage english{talvenor::AppLanguage::en};
    MainThreadQueue::shared();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
