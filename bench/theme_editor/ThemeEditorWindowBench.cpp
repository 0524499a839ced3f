// Goals: opening a library theme with four 2048 × 512 images until the inspector shows takes at
// most 100 ms; Add to Themes over fifty installed themes (the package written, the library read
// again, the announcement made) is stated as measured: the library's reload reads every package.
// Run offscreen, with the program's resources:
//   QT_QPA_PLATFORM=offscreen TALVENOR_SOURCE_DIR=$PWD TALVENOR_BUILD_DIR=$PWD/build/release
//   build/release/bench/theme_editor/theme_editor_window_bench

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

QString buildDir()
{
    return qEnvironmentVariable("TALVENOR_BUILD_DIR", QStringLiteral("build/release"));
}

// Every replacement is confirmed; nothing else is asked.
class ConfirmingDialogs final : public ThemeDialogs {
public:
    void showError(const QString &message) override { qFatal("%s", qPrintable(message)); }
    bool confirm(const QString &, const QString &, const QString &, const QString &) override { return true; }
    std::optional<QString> chooseThemePackage() override { return std::nullopt; }
    std::optional<QString> chooseExportLocation(const QString &) override { return std::nullopt; }
    std::optional<QString> chooseImage() override { return std::nullopt; }
    std::optional<int> ask(const QString &, const QString &, const QStringList &) override { return std::nullopt; }
};

class NoTokenMenu final : public ThemeTokenMenuPresenter {
public:
    void popUp(const QList<ThemeTokenMenuItem> &, std::function<void(const QString &)>) override {}
};

// A gradient compresses as real artwork does, so four of them stay within the package limits.
QByteArray gradientPNG(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgba((x + seed) % 256, (y * 2 + seed) % 256, (x + y) % 256, 255);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Editor {
    QTemporaryDir root;
    PreferenceStore preferences{root.filePath(QStringLiteral("preferences.json"))};
    ThemeFileSystem files;
    ThemeStore store{ThemeStore::Dependencies{
        .defaults = preferences,
        .files = files,
        .themesDirectory = root.filePath(QStringLiteral("Themes")),
        .defaultTheme = builtInDefaultTheme::record(buildDir() + QStringLiteral("/resources/Themes/default.tlvtheme")),
        .preinstallPackages = {},
        .resetsEarlierScheme = false,
        .now = [] { return QDateTime::currentDateTime(); },
    }};
    ConfirmingDialogs dialogs;
    NoTokenMenu tokenMenu;
    FixedMotionPreferences motion{false};
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
    std::unique_ptr<ThemeEditorWindow> window;

    Editor()
    {
        preferences.setValue(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor), QStringLiteral("Bench"));
        window = std::make_unique<ThemeEditorWindow>(ThemeEditorWindow::Dependencies{
            .clock = SystemClock::instance(),
            .audioFiles = *reader,
            .sampleRecording = [] { return std::optional<QString>(); },
            .defaultDefinition = store.themes().constFirst().definition,
            .store = store,
            .dialogs = dialogs,
            .preferences = preferences,
            .motion = motion,
            .tokenMenu = tokenMenu});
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

void settle()
{
    for (int turn = 0; turn < 5; ++turn)
        QApplication::processEvents();
}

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
