/*
 * Times two pieces of work behind a live waveform: painting the default theme's capsule surface
 * and turning a spectrum into bar levels. The surface is built once from the manifest in the
 * resources, before the timed loop, so the first figure covers clearing, painter set-up and
 * painting alone. Nothing reaches a screen, as the drawing goes to an image in memory.
 */
#include "theme/ThemeDefinition.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemeSurfaceView.h"
#include "theme/ThemeWaveformBarLevels.h"

#include <QFile>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

using namespace talvenor;

namespace {

ThemeSurfaceView defaultCapsuleSurface()
{
    QFile file(QStringLiteral(":/bench/theme/default-manifest.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the default theme's manifest is missing from the benchmark's resources");
    ThemeSurfaceView view;
    // Has to come first: the surface and the progress colour below are taken from this theme.
    view.theme = themeJson::decode<ThemeDefinition>(file.readAll());
    view.surface = view.theme.capsule;
    ThemeSurfaceProgress progress;
    progress.fraction = 0.4;
    progress.color = themeColor::toQColor(themeColor::resolvedColor(view.theme.feedback.progress, view.theme));
    view.progress = progress;
    // Stands in for the capsule's row of bars and text.
    view.content = [](QPainter &painter, const QRectF &area) { painter.fillRect(area.adjusted(20, 8, -20, -8), Qt::white); };
    return view;
}

// The capsule repaints its surface on every waveform frame while recording.
void BM_PaintCapsuleSurface(benchmark::State &state)
{
    const qreal ratio = static_cast<qreal>(state.range(0));
    const ThemeSurfaceView view = defaultCapsuleSurface();
    const QSizeF size(view.theme.capsuleSize.width, view.theme.capsuleSize.height);
    // Sized in device pixels while painting stays in logical units, so ratio 2 doubles both sides
    // and paints four times the pixels.
    QImage canvas((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        // Without this, translucent parts would build up over the previous pass.
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        view.paint(painter, QRectF(QPointF(0, 0), size));
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_PaintCapsuleSurface)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Once per waveform frame, sixty times a second.
void BM_BarLevelsTwelveBars(benchmark::State &state)
{
    // Six values for twelve bars, so the bars cannot map one to one.
    const std::vector<float> spectrum{0.05f, 0.2f, 0.31f, 0.12f, 0.4f, 0.02f};
    for (auto _ : state)
        benchmark::DoNotOptimize(themeWaveformTokens::barLevels(spectrum, 12, 0.2f));
}
BENCHMARK(BM_BarLevelsTwelveBars)->Unit(benchmark::kNanosecond);

} // namespace
