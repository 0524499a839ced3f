// Goals: opening a library theme with four 2048 × 512 images and a 2 MiB embedded font until the
// inspector shows takes at most 100 ms; a truncated package, a ZIP bomb and a 41 MiB file opened
// from the toolbar each put their check's sentence in the status line within 200 ms; Add to Themes over fifty installed themes (the package written, the library read
// again, the announcement made) is stated as measured: the library's reload reads every package.
// Run offscreen, with the program's resources:
//   QT_QPA_PLATFORM=offscreen TALVENOR_SOURCE_DIR=$PWD TALVENOR_BUILD_DIR=$PWD/build/release
//   build/release/bench/theme_editor/theme_editor_window_bench

#include "providers/LocalizationFixture.h"
#include "ThemeEditorBenchWindow.h"
#include "ThemeTestFiles.h"
#include "ThemeTestFonts.h"

#include "platform/AudioFileReader.h"
#include "platform/Clock.h"
#include "platform/MotionPreferences.h"
#include "theme/ThemeFontCheck.h"
#include "theme/ThemePackage.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorDocumentFlows.h"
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
    // With the argument 1, the theme also embeds a 2 MiB font.
    if (state.range(0) == 1) {
        const QString face = QStringLiteral("BenchSans-Regular");
        record.definition.typography.font = {ThemeFontSourceKind::embedded, face, ThemeFontFormat::ttf};
        record.fontAsset = themeFontCheck::checkFont(testing::paddedTrueTypeFont(face, 2 << 20), ThemeFontFormat::ttf);
        state.counters["font_MiB"] = double(record.fontAsset->data.size()) / (1 << 20);
    }
    for (auto _ : state) {
        editor.window->view().documentFlows().openLibraryTheme(record);
        editor.window->view().selectTreeObject(ThemeEditorObject::capsuleBackgroundImage);
        settle();
        editor.window->view().documentFlows().startUntitledTheme();
        settle();
    }
}
BENCHMARK(BM_OpenLibraryThemeWithFourLargeImages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
        editor.window->view().addToThemesCommand();
    }
    if (announcements != generation)
        state.SkipWithError("an Add to Themes made no announcement");
    state.counters["installed_themes"] = double(editor.store.themes().size());
}
BENCHMARK(BM_AddToThemesOverFiftyInstalled)->Unit(benchmark::kMillisecond);

// One refused file opened from the toolbar until its sentence is in the status line; the library
// reads on its worker thread, as in the program.
void BM_OpenRefusedPackage(benchmark::State &state)
{
    bench::ThemeEditorBenchWindow editor(false, true);
    editor.window->resize(1272, 760);
    editor.window->show();
    while (!editor.store.isLoaded())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QString file = editor.root.filePath(QStringLiteral("refused.tlvtheme"));
    const char *expected = nullptr;
    switch (state.range(0)) {
    case 0: {
        const QString whole = editor.root.filePath(QStringLiteral("whole.tlvtheme"));
        themePackage::write(editor.store.themes().constFirst().definition, {}, std::nullopt, whole);
        QFile in(whole);
        in.open(QIODevice::ReadOnly);
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(in.readAll().chopped(int(in.size() / 2)));
        expected = "Theme package could not be opened.";
        state.SetLabel("truncated");
        break;
    }
    case 1:
        testing::writeBombArchive(file, QStringLiteral("manifest.json"), qint64(256) << 20, 1000);
        expected = "Theme manifest is not valid JSON.";
        state.SetLabel("bomb, 256 MiB of zeros declared as 1,000 bytes");
        break;
    default: {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.resize(41 << 20);
        expected = "Theme package is too large.";
        state.SetLabel("41 MiB file");
        break;
    }
    }
    editor.dialogs.chosenPackage = file;
    ThemeEditorView &view = editor.window->view();
    for (auto _ : state) {
        editor.window->view().documentFlows().startUntitledTheme();
        view.openCommand();
        while (view.status() != QString::fromLatin1(expected))
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}
BENCHMARK(BM_OpenRefusedPackage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
