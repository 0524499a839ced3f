// Goals for the editor's preview column (twelve previews: the capsule in eight states, the result
// panel in four): one palette edit until every preview is repainted, at most 16 ms at a pixel
// ratio of 1 (stated at 2: run again with QT_SCALE_FACTOR=2); one image drag step written and
// repainted, at most 16 ms; the hover hit test of one mouse move over every tagged element, at
// most 0.2 ms; the first full paint after opening a theme with four 2048 × 512 images, stated as
// measured (the screen-sized copies are made off the main thread afterwards).
// Run offscreen, with the program's resources:
//   QT_QPA_PLATFORM=offscreen TALVENOR_SOURCE_DIR=$PWD TALVENOR_BUILD_DIR=$PWD/build/release
//   build/release/bench/theme_editor/theme_preview_workspace_bench

#include "providers/LocalizationFixture.h"
#include "ThemeEditorBenchWindow.h"

#include "platform/AudioFileReader.h"
#include "platform/Clock.h"
#include "platform/MotionPreferences.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenInspectionCoordinator.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorDocumentFlows.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorWindow.h"
#include "theme_editor/workspace/ThemePreviewCanvas.h"
#include "theme_editor/workspace/ThemePreviewInspectionMonitor.h"
#include "theme_editor/workspace/ThemePreviewWorkspace.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace talvenor;

namespace {

using bench::buildDir;
using bench::gradientPNG;
using bench::settle;

// Times four interactions with the preview column of a real editor window, which each benchmark
// builds for itself before its timed loop. Edits enter through the draft, through the inspection
// coordinator's drag or through the document flows; the loop then runs the event queue and forces
// a repaint, so queued and immediate work both count. The hover benchmark paints nothing: it hands
// mouse events straight to the monitor, and needs the canvas to have gathered its regions first.
struct Editor : bench::ThemeEditorBenchWindow {
    Editor()
        : ThemeEditorBenchWindow(false)
    {
        showAtEditorWidth();
    }

    ThemeEditorDraft &draft() const { return window->draft(); }
    ThemePreviewWorkspace &column() const { return window->view().previewWorkspace(); }
    ThemePreviewCanvas &canvas() const { return column().canvas(); }
};

void BM_PaletteEditUntilEveryPreviewIsRepainted(benchmark::State &state)
{
    Editor editor;
    ThemeDefinition definition = editor.draft().definition();
    int step = 0;
    for (auto _ : state) {
        // Red runs 0.01, 0.02 up to 0.99, then 0 on the hundredth pass, so two passes in a row
        // never store the same colour and the value stays below 1.
        definition.palette.primary.red = (++step % 100) / 100.0;
        editor.draft().setDefinition(definition);
        // Delivers whatever the edit queued; repaint() then paints at once instead of scheduling,
        // which keeps the drawing inside the timed pass.
        QApplication::processEvents();
        editor.canvas().repaint();
    }
    // Reported beside the time because the ratio scales the painted area: at 2 each preview has
    // four times the pixels it has at 1.
    state.counters["pixel_ratio"] = editor.canvas().devicePixelRatioF();
    state.counters["regions"] = double(editor.canvas().regions().size());
}
BENCHMARK(BM_PaletteEditUntilEveryPreviewIsRepainted)->Unit(benchmark::kMillisecond);

void BM_ImageDragStepWrittenAndRepainted(benchmark::State &state)
{
    Editor editor;
    ThemeEditorDraft &draft = editor.draft();
    // The picture goes in before the definition that refers to it, so the draft never names an
    // asset it does not hold.
    draft.setAssets({{ThemeAssetRole::capsuleBackground, gradientPNG(160, 48, 7)}});
    ThemeDefinition definition = draft.definition();
    definition.capsule.background.kind = ThemeLayerKind::image;
    definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
    draft.setDefinition(definition);
    editor.window->view().selectTreeObject(ThemeEditorObject::capsuleBackgroundImage);
    settle();
    // Gathered only after the selection has settled, because the drag starts from a frame that
    // must match the layout with the image layer in place.
    editor.canvas().gatherRegions();
    ThemeTokenInspectionCoordinator &coordinator = editor.window->view().inspection();
    const std::optional<ThemeInspectionRegion> selected = coordinator.selectedRegion();
    if (!selected) {
        state.SkipWithError("no image region selected");
        return;
    }
    // Every step below is measured from this fixed point, not from the step before.
    const QPointF start = selected->frame.center();
    if (!coordinator.beginTransform(start)) {
        state.SkipWithError("the drag did not begin");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        // Offsets run 1, 2 up to 79 pixels, then 0 on the eightieth step, and repeat. As they are
        // positions relative to the start, the drag cannot wander off however many passes the
        // library chooses to run.
        coordinator.updateTransform(start + QPointF(++step % 80, 0));
        QApplication::processEvents();
        editor.canvas().repaint();
    }
    // Closes the drag opened by beginTransform() while the editor still exists.
    coordinator.endTransform();
}
BENCHMARK(BM_ImageDragStepWrittenAndRepainted)->Unit(benchmark::kMillisecond);

void BM_HoverHitTestPerMouseMove(benchmark::State &state)
{
    Editor editor;
    editor.canvas().gatherRegions();
    // The centres are copied out beforehand, so walking the region list is no part of the measured
    // time.
    QList<QPointF> points;
    for (const ThemeInspectionRegion &region : editor.canvas().regions())
        points.append(region.frame.center());
    // An empty list would make the modulo in the loop divide by zero.
    if (points.isEmpty()) {
        state.SkipWithError("no regions");
        return;
    }
    ThemePreviewInspectionMonitor &monitor = editor.column().monitor();
    qsizetype index = 0;
    for (auto _ : state) {
        // The index only grows and the modulo wraps it: with 12 points, the thirteenth pass has
        // index 12 and uses point 0 again.
        const QPointF point = points[index++ % points.size()];
        const QPointF global = editor.canvas().mapToGlobal(point);
        QMouseEvent move(QEvent::MouseMove, point, point, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // Calling the handler directly leaves event delivery out of the figure; building the event
        // and mapping its position are still in it. DoNotOptimize keeps the result from being
        // discarded.
        benchmark::DoNotOptimize(monitor.handle(&editor.canvas(), &move));
    }
    // Every point is the middle of a region: a move there always finds one.
    const QPointF first = points.front();
    QMouseEvent check(QEvent::MouseMove, first, first, editor.canvas().mapToGlobal(first), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    // One more move, outside the timed loop, gives the check below a known last position at no
    // cost to the result.
    monitor.handle(&editor.canvas(), &check);
    if (!editor.window->view().inspection().activeRegionID())
        state.SkipWithError("the moves never reached a region");
    state.counters["tagged_regions"] = double(points.size());
}
BENCHMARK(BM_HoverHitTestPerMouseMove)->Unit(benchmark::kMicrosecond);

void BM_FirstFullPaintWithFourLargeImages(benchmark::State &state)
{
    Editor editor;
    // A copy, so the changes below leave the store's own record alone. The store must hold at
    // least one theme, since constFirst() requires a non-empty list.
    ThemeRecord record = editor.store.themes().constFirst();
    record.provenance = ThemeProvenance::installed;
    record.definition.id = QStringLiteral("pictures");
    record.definition.author = QStringLiteral("Bench");
    int seed = 0;
    // The seed is raised before each call, giving 40, 80, 120 and so on, so no two roles share a
    // seed.
    for (ThemeAssetRole role : kAllThemeAssetRoles)
        record.assets[role] = gradientPNG(2048, 512, seed += 40);
    record.definition.capsule.background.kind = ThemeLayerKind::image;
    record.definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
    record.definition.capsule.background.scale = 0.1;
    record.definition.resultPanel.background.kind = ThemeLayerKind::image;
    record.definition.resultPanel.background.asset = ThemeAssetRole::panelBackground;
    record.definition.resultPanel.background.scale = 0.2;
    for (auto _ : state) {
        editor.window->view().documentFlows().openLibraryTheme(record);
        QApplication::processEvents();
        editor.column().repaint();
        // Going back to an untitled theme happens with the clock stopped. Each pass then opens the
        // pictures from a different document, and the cost of leaving them is not counted.
        state.PauseTiming();
        editor.window->view().documentFlows().startUntitledTheme();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstFullPaintWithFourLargeImages)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
