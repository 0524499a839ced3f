// Goals: opening a library theme with four 2048 × 512 images until the inspector shows takes at
// most 100 ms; Add to Themes over fifty installed themes (the package written, the library read
// again, the announcement made) is stated as measured: the library's reload reads every package.
// Run offscreen, with the program's resources:
//   QT_QPA_PLATFORM=offscreen TALVENOR_SOURCE_DIR=$PWD TALVENOR_BUILD_DIR=$PWD/build/release
//   build/release/bench/theme_editor/theme_editor_window_bench

#include "ThemeEditorBenchWindow.h"

#include "platform/AudioFileReader.h"
#include "platform/Clock.h"
#include "platform/MotionPreferences.h"
#include "platform/PreferenceStore.h"
#include "theme/ThemeFileSystem.h"
#include "theme/ThemeStore.h"
#include "theme_editor/ThemeDialogs.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace talvenor;

namespace {

using bench::buildDir;
using bench::gradientPNG;
using bench::settle;

struct Editor : bench::ThemeEditorBenchWindow {
    Editor()
        : ThemeEditorBenchWindow(false)
    {
        window->resize(1272, 760);
        window->show();
        QApplication::processEvents();
    }

    ThemeRecord themeNamed(const QString &id) const
    {
        ThemeRecord record = store.themes().constFirst();
        record.provenance = ThemeProvenance::installed;
        record.definition.id = id;
        record.definition.name = id;
        record.definition.author = QStringLiteral("Bench");
        return record;
    }
};

void BM_OpenLibraryThemeWithFourLargeImages(benchmark::State &state)
{
    Editor editor;
    ThemeRecord record = editor.themeNamed(QStringLiteral("pictures"));
    int seed = 0;
    for (ThemeAssetRole role : kAllThemeAssetRoles)
        record.assets[role] = gradientPNG(2048, 512, seed += 40);
    for (auto _ : state) {
        editor.window->view().openLibraryTheme(record);
        editor.window->view().selectTreeObject(ThemeEditorObject::capsuleBackgroundImage);
        settle();
        editor.window->view().startUntitledTheme();
        settle();
    }
}
BENCHMARK(BM_OpenLibraryThemeWithFourLargeImages)->Unit(benchmark::kMillisecond);

void BM_AddToThemesOverFiftyInstalled(benchmark::State &state)
{
    Editor editor;
    for (int index = 0; index < 50; ++index)
        editor.store.installTheme(editor.themeNamed(QStringLiteral("theme-%1").arg(index)), false);
    int announcements = 0;
    QObject::connect(&editor.window->view(), &ThemeEditorView::themeLibraryChanged, [&announcements] { ++announcements; });
    ThemeEditorDraft &draft = editor.window->draft();
    ThemeDefinition definition = draft.definition();
    definition.id = QStringLiteral("added");
    draft.setDefinition(definition);
    int generation = 0;
    for (auto _ : state) {
        definition.name = QStringLiteral("Added %1").arg(++generation);
        draft.setDefinition(definition);
        editor.window->view().addToThemes();
    }
    if (announcements != generation)
        state.SkipWithError("an Add to Themes made no announcement");
    state.counters["installed_themes"] = double(editor.store.themes().size());
}
BENCHMARK(BM_AddToThemesOverFiftyInstalled)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
