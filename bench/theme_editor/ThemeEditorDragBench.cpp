// Goal: while a user scrubs an opacity field or drags an image on the preview, the editor follows
// every frame at no more than 30 % of one core. Each case runs the real editor window with its
// twelve previews for five seconds, feeding one synthetic mouse move every 16 ms (about 60 Hz)
// through the event loop, as the pointer would, and states the process's processor time over the
// wall time, the moves delivered and the widgets painted per move.
// Run offscreen, with the program's resources:
//   QT_QPA_PLATFORM=offscreen TALVENOR_SOURCE_DIR=$PWD TALVENOR_BUILD_DIR=$PWD/build/release
//   build/release/bench/theme_editor/theme_editor_drag_bench
// or on a desktop (scripts/with-desktop …) to include the X server's share of the window's work in
// what the program waits for. With TALVENOR_BENCH_PAINTS set, each widget painted over more than
// 1,000 pixels per move is listed with its pixels per move, to find what repaints that need not.

#include "providers/LocalizationFixture.h"
#include "ThemeEditorBenchWindow.h"

#include "theme_editor/controls/ScrubbablePercentageField.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenInspectionCoordinator.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/workspace/ThemePreviewCanvas.h"
#include "theme_editor/workspace/ThemePreviewWorkspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace talvenor;

namespace {

using bench::gradientPNG;
using bench::settle;

constexpr int kRunMilliseconds = 5000;
constexpr int kMoveIntervalMilliseconds = 16;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Counts the paint events every widget of the application receives.
class PaintCounter final : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    qint64 count = 0;
    QHash<QString, qint64> byName;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            if (qEnvironmentVariableIsSet("TALVENOR_BENCH_PAINTS")) {
                const QRect area = static_cast<QPaintEvent *>(event)->rect();
                QString name = QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(' ') + watched->objectName();
                for (QObject *up = watched->parent(); up && watched->objectName().isEmpty(); up = up->parent()) {
                    if (!up->objectName().isEmpty()) {
                        name += QStringLiteral(" in ") + up->objectName();
                        break;
                    }
                }
                byName[name] += qint64(area.width()) * area.height();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Editor : bench::ThemeEditorBenchWindow {
    Editor()
        : ThemeEditorBenchWindow(false)
    {
        showAtEditorWidth();
    }

    ThemeEditorView &view() const { return window->view(); }
    ThemePreviewCanvas &canvas() const { return view().previewWorkspace().canvas(); }
};

void send(QWidget &receiver, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, local, receiver.mapTo(receiver.window(), local), receiver.mapToGlobal(local), button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(&receiver, &event);
}

// Moves the pointer with the left button held from `start`, sweeping back and forth over
// `amplitude` points, one move per 16 ms for five seconds, and states the figures.
void runHeldDrag(benchmark::State &state, QWidget &receiver, QPointF start, double amplitude)
{
    PaintCounter paints;
    qint64 moves = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        send(receiver, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        paints.count = 0;
        moves = 0;
        QElapsedTimer wall;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(kMoveIntervalMilliseconds);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            ++moves;
            // A triangle wave: out and back over the amplitude once a second.
            const double phase = std::fmod(double(moves) * kMoveIntervalMilliseconds / 1000.0, 1.0);
            const double dx = amplitude * (phase < 0.5 ? phase * 2 : (1 - phase) * 2);
            send(receiver, QEvent::MouseMove, start + QPointF(std::round(dx), 0), Qt::NoButton, Qt::LeftButton);
        });
        // The event loop sleeps between moves as the program's does; nothing here polls.
        QEventLoop loop;
        QTimer::singleShot(kRunMilliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        const double cpuStart = processCpuSeconds();
        wall.start();
        ticks.start();
        loop.exec();
        ticks.stop();
        cpuSeconds = processCpuSeconds() - cpuStart;
        wallSeconds = double(wall.nsecsElapsed()) / 1e9;
        send(receiver, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
        settle();
    }
    for (auto it = paints.byName.cbegin(); it != paints.byName.cend(); ++it)
        if (it.value() / std::max<qint64>(moves, 1) > 1000)
            fprintf(stderr, "%9lld px per move %s\n", qlonglong(it.value() / std::max<qint64>(moves, 1)),
                    qPrintable(it.key()));
    state.counters["cpu_share_percent"] = 100.0 * cpuSeconds / wallSeconds;
    state.counters["moves"] = double(moves);
    state.counters["paints_per_move"] = moves ? double(paints.count) / double(moves) : 0;
}

void BM_OpacityScrubFiveSeconds(benchmark::State &state)
{
    Editor editor;
    editor.view().selectTreeObject(ThemeEditorObject::capsule);
    settle();
    ScrubbablePercentageField *field = nullptr;
    for (ScrubbablePercentageField *candidate : editor.window->findChildren<ScrubbablePercentageField *>()) {
        if (candidate->isVisible() && candidate->isEnabled()) {
            field = candidate;
            break;
        }
    }
    if (!field) {
        state.SkipWithError("the capsule's section shows no percentage field");
        return;
    }
    int edits = 0;
    QObject::connect(&editor.window->draft(), &ThemeEditorDraft::definitionChanged, [&edits] { ++edits; });
    // Towards the far end of the range, so that every move changes the value.
    const double amplitude = field->text().toInt() > 50 ? -40 : 40;
    runHeldDrag(state, field->handle(), QPointF(field->handle().rect().center()), amplitude);
    if (edits == 0)
        state.SkipWithError("the scrub changed nothing");
    state.counters["edits"] = edits;
    state.SetLabel(field->accessibleName().toStdString());
}
BENCHMARK(BM_OpacityScrubFiveSeconds)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ImageDragFiveSeconds(benchmark::State &state)
{
    Editor editor;
    ThemeEditorDraft &draft = editor.window->draft();
    draft.setAssets({{ThemeAssetRole::capsuleBackground, gradientPNG(320, 96, 7)}});
    ThemeDefinition definition = draft.definition();
    definition.capsule.background.kind = ThemeLayerKind::image;
    definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
    draft.setDefinition(definition);
    editor.view().selectTreeObject(ThemeEditorObject::capsuleBackgroundImage);
    settle();
    editor.canvas().gatherRegions();
    const std::optional<ThemeInspectionRegion> selected = editor.view().inspection().selectedRegion();
    if (!selected) {
        state.SkipWithError("no image region selected");
        return;
    }
    int edits = 0;
    QObject::connect(&draft, &ThemeEditorDraft::definitionChanged, [&edits] { ++edits; });
    runHeldDrag(state, editor.canvas(), selected->frame.center(), 40);
    if (edits == 0)
        state.SkipWithError("the drag changed nothing");
    state.counters["edits"] = edits;
}
BENCHMARK(BM_ImageDragFiveSeconds)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
