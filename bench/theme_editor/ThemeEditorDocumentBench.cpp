/*
 * Times the editor's document work without a window: comparing two definitions, storing colour
 * edits in a draft with an undo stack, and finding the token regions under a point. The first two
 * start from the default manifest in the resources, while the third builds its own grid of
 * regions. Each set-up runs before its timed loop.
 */
#include "theme/ThemeJsonCoding.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenInspectionCoordinator.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"

#include <QFile>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace talvenor;

namespace {

ThemeDefinition defaultTheme()
{
    QFile file(QStringLiteral(":/bench/theme_editor/default-manifest.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the default theme's manifest is missing from the benchmark's resources");
    return themeJson::decode<ThemeDefinition>(file.readAll());
}

// Every edit outside an input session computes this key to decide whether it merges.
void BM_ChangedKeyPathsOfOneColour(benchmark::State &state)
{
    const ThemeDefinition before = defaultTheme();
    ThemeDefinition after = before;
    after.palette.accent.red = 0.5;
    for (auto _ : state)
        benchmark::DoNotOptimize(themeDefinition::changedKeyPaths(before, after));
}
BENCHMARK(BM_ChangedKeyPathsOfOneColour)->Unit(benchmark::kMicrosecond);

// A colour edit as the inspector makes it: stored, compared, keyed and registered (or merged).
void BM_ColourEditWithRegistration(benchmark::State &state)
{
    SystemClock &clock = SystemClock::instance();
    // Declared before the draft that is given its address, so it is destroyed after it.
    QUndoStack stack;
    ThemeEditorDraft draft({.clock = clock, .defaultDefinition = defaultTheme()}, QStringLiteral("Bench"));
    draft.setUndoStack(&stack);
    double red = 0;
    for (auto _ : state) {
        ThemeDefinition definition = draft.definition();
        // Gives each pass a value unlike the previous one: 0.001, 0.002 and so on, back to 0 once
        // red has reached 1.
        red = red >= 1 ? 0 : red + 0.001;
        definition.palette.accent.red = red;
        draft.setDefinition(std::move(definition));
    }
}
BENCHMARK(BM_ColourEditWithRegistration)->Unit(benchmark::kMicrosecond);

class NoMenu final : public ThemeTokenMenuPresenter {
public:
    void popUp(const QList<ThemeTokenMenuItem> &, std::function<void(const QString &)>) override {}
};

// The hit test behind every pointer move over the previews: 120 regions, 20 of them borders.
void BM_RegionsAtOverAFullLayout(benchmark::State &state)
{
    NoMenu menu;
    ThemeTokenInspectionCoordinator coordinator(menu);
    QList<ThemeInspectionRegion> regions;
    for (int index = 0; index < 120; ++index) {
        // Frames are larger than the 60 by 40 grid step, so neighbours overlap: index 23 sits in
        // column 3, row 2, and covers x 180 to 300 and y 80 to 140.
        const QRectF frame((index % 10) * 60.0, (index / 10) * 40.0, 120, 60);
        ThemeInspectionRegion region{.id = QUuid::createUuid(),
                                     .targets = {index % 2 ? ThemeInspectorTokenTarget::capsuleContent
                                                           : ThemeInspectorTokenTarget::waveformColor},
                                     .frame = frame,
                                     .hitShape = ThemeInspectionRectangleHit{},
                                     .hitFrame = std::nullopt,
                                     .instanceID = std::nullopt};
        // Multiples of six are even, so borders replace waveform regions only, which leaves 60
        // content, 40 waveform and 20 border regions.
        if (index % 6 == 0) {
            region.targets = {ThemeInspectorTokenTarget::capsuleBorder};
            region.hitShape = ThemeInspectionBorderHit{.cornerRadius = 18, .borderWidth = 2};
        }
        regions.append(region);
    }
    // The hit test below is given only a point, so the coordinator needs the regions beforehand.
    coordinator.resolveSelection(regions);
    int step = 0;
    for (auto _ : state) {
        // Jumps about between passes yet stays inside the 660 by 500 area the frames span: step 20
        // gives (140, 460).
        const QPointF point((step * 37) % 600, (step * 23) % 480);
        ++step;
        benchmark::DoNotOptimize(coordinator.regionsAt(point));
    }
}
BENCHMARK(BM_RegionsAtOverAFullLayout)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The hit test builds painter paths; they need a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this is constructed, so the variable has to be set by
    // then.
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
