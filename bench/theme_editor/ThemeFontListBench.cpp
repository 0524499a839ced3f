// The font picker over a machine with 2,000 installed fonts. Goals: the first build of the list
// (fontconfig's configuration loaded, every face listed, de-duplicated and sorted) at most 300 ms
// or off the main thread (it is built on a worker); filtering per keystroke at most 16 ms.
// Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/release/bench/theme_editor/theme_font_list_bench

#include "ThemeTestFonts.h"
#include "platform/InstalledFontCatalog.h"
#include "theme_editor/inspectors/ThemeFontChoiceDelegate.h"
#include "theme_editor/inspectors/ThemeFontChoiceFilter.h"
#include "theme_editor/inspectors/ThemeFontChoiceModel.h"
#include "theme_editor/inspectors/ThemeInstalledFontChoice.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace talvenor;

namespace {

constexpr int kFontCount = 2000;

// A font configuration of its own with 2,000 generated faces, a tenth of them in the user's
// folder and every hundredth sharing a PostScript name with another.
class GeneratedFonts {
public:
    GeneratedFonts()
    {
        const QString system = folder(QStringLiteral("system"));
        const QString user = folder(QStringLiteral("data/fonts"));
        static const char *const words[] = {"Serif", "Sans", "Mono", "Display", "Text", "Rounded", "Slab", "Grotesk"};
        for (int i = 0; i < kFontCount; ++i) {
            const QString family = QStringLiteral("Bench %1 %2").arg(QString::fromLatin1(words[i % 8])).arg(i / 8);
            const QString style = (i % 2) ? QStringLiteral("Bold") : QStringLiteral("Regular");
            const QString postScriptName =
                (i % 100 == 99) ? QStringLiteral("BenchShared%1").arg(i / 200) : QStringLiteral("Bench%1-%2").arg(i).arg(style);
            QFile file((i % 10 == 0 ? user : system) + QStringLiteral("/font-%1.ttf").arg(i));
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write a generated font");
            file.write(testing::trueTypeFont(postScriptName, false, {family, style, family + QLatin1Char(' ') + style}));
        }
        m_cache = folder(QStringLiteral("cache"));
        QFile config(m_root.filePath(QStringLiteral("fonts.conf")));
        if (!config.open(QIODevice::WriteOnly))
            qFatal("cannot write the font configuration");
        config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
                                    "<dir>%1</dir><dir>%2</dir><cachedir>%3</cachedir></fontconfig>\n")
                         .arg(system, user, m_cache)
                         .toUtf8());
        config.close();
        qputenv("FONTCONFIG_FILE", config.fileName().toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_root.filePath(QStringLiteral("data")).toLocal8Bit());
    }

    // Forgets fontconfig's caches: the next build scans every file, as on a machine where the
    // fonts were just installed.
    void dropCaches() { QDir(m_cache).removeRecursively(); }

private:
    QString folder(const QString &name)
    {
        const QString path = m_root.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir m_root;
    QString m_cache;
};

GeneratedFonts &generatedFonts()
{
    static GeneratedFonts fonts;
    return fonts;
}

QList<ThemeInstalledFontChoice> buildList()
{
    const std::unique_ptr<InstalledFontCatalog> catalog = InstalledFontCatalog::create();
    return themeInstalledFonts::installedChoices(*catalog);
}

// The list as a new process builds it on a machine whose fontconfig caches are current.
void BM_FirstBuildOfTheListWithCurrentCaches(benchmark::State &state)
{
    generatedFonts();
    buildList(); // writes the caches
    qsizetype count = 0;
    for (auto _ : state)
        count = buildList().size();
    state.counters["fonts"] = double(count);
}
BENCHMARK(BM_FirstBuildOfTheListWithCurrentCaches)->Unit(benchmark::kMillisecond)->Iterations(5);

// The list right after the fonts were installed: fontconfig reads every file.
void BM_FirstBuildOfTheListScanningEveryFile(benchmark::State &state)
{
    GeneratedFonts &fonts = generatedFonts();
    for (auto _ : state) {
        state.PauseTiming();
        fonts.dropCaches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(buildList());
    }
}
BENCHMARK(BM_FirstBuildOfTheListScanningEveryFile)->Unit(benchmark::kMillisecond)->Iterations(2);

// One keystroke in the search field: the filter runs over every row and the list lays out again.
void BM_FilterPerKeystroke(benchmark::State &state)
{
    generatedFonts();
    ThemeFontChoiceModel model;
    model.setChoices(buildList());
    ThemeFontChoiceFilter filter;
    filter.setSourceModel(&model);
    QListView view;
    view.setUniformItemSizes(true);
    view.setItemDelegate(new ThemeFontChoiceDelegate(&view));
    view.setModel(&filter);
    view.resize(336, 330);
    view.show();
    const QStringList typing{QStringLiteral("b"), QStringLiteral("be"), QStringLiteral("ben"), QStringLiteral("bench s"),
                             QStringLiteral("bench se"), QStringLiteral("bench ser"), QStringLiteral("bench serif 1")};
    int next = 0;
    for (auto _ : state) {
        filter.setQuery(typing.at(next));
        next = (next + 1) % typing.size();
        view.doItemsLayout();
        view.repaint();
    }
}
BENCHMARK(BM_FilterPerKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
