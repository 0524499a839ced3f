// Goals: the gallery opened over a hundred installed themes paints its first frame within
// 300 ms; a card click shows its first waveform frame within 50 ms; one playing preview with the
// cards in view costs at most a tenth of a core. Over six heavy themes (three 2048-pixel noise
// images and a 24 MiB font each): the gallery opens, and a 12 MB package installs into it, with
// no main-thread answer over 100 ms; the library's memory before the gallery opens is stated. Over
// themes with hostile names (20,000 combining marks, 20,000 "W"s, 4,000 lines), one hover or
// resize answers within 100 ms. Run offscreen, with the program's resources:
//   QT_QPA_PLATFORM=offscreen TALVENOR_SOURCE_DIR=$PWD TALVENOR_BUILD_DIR=$PWD/build/release
//   build/release/bench/theme_editor/theme_gallery_bench

#include "providers/LocalizationFixture.h"
#include "overlay/AudioLevelProvider.h"
#include "platform/AudioFileReader.h"
#include "platform/Clock.h"
#include "platform/FreeHeapRelease.h"
#include "platform/MotionPreferences.h"
#include "ThemeTestFonts.h"
#include "support/TemporaryThemeLibrary.h"
#include "theme/ThemeFontCheck.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/gallery/ThemeGalleryPanel.h"
#include "theme_editor/gallery/ThemeGalleryCard.h"
#include "theme_editor/gallery/ThemeGalleryView.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

using namespace talvenor;

namespace {

QString sourceDir()
{
    return qEnvironmentVariable("TALVENOR_SOURCE_DIR", QStringLiteral("."));
}

QString buildDir()
{
    return qEnvironmentVariable("TALVENOR_BUILD_DIR", QStringLiteral("build/release"));
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class QuietDialogs final : public ThemeDialogs {
public:
    void showError(const QString &message) override { lastError = message; }
    bool confirm(const QString &, const QString &, const QString &, const QString &) override { return answersYes; }
    std::optional<QString> chooseThemePackage() override { return std::nullopt; }
    std::optional<QString> chooseExportLocation(const QString &) override { return std::nullopt; }
    std::optional<QString> chooseImage() override { return std::nullopt; }
    std::optional<int> ask(const QString &, const QString &, const QStringList &) override { return std::nullopt; }
    QString lastError;
    bool answersYes = false;
};

// What a gallery window needs besides its library: quiet dialogs, motion, the preview's clip.
struct GallerySupport {
    QuietDialogs dialogs;
    FixedMotionPreferences motion{false};
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
    QString clip = sourceDir() + QStringLiteral("/resources/asr-verify.wav");

    std::unique_ptr<ThemeGalleryPanel> panel(ThemeStore &store, PreferenceStore &preferences)
    {
        auto made = std::make_unique<ThemeGalleryPanel>(ThemeGalleryPanel::Dependencies{
            .store = store,
            .dialogs = dialogs,
            .motion = motion,
            .preferences = preferences,
            .playback = {.clock = SystemClock::instance(), .reader = *reader, .audioURLProvider = [this] { return clip; }}});
        made->window()->resize(ThemeGalleryPanel::kDefaultSize);
        return made;
    }
};

// A themes folder with a hundred installed themes, made once for every benchmark.
struct Library : talvenor::testing::TemporaryThemeLibrary<>, GallerySupport {

    Library()
        : TemporaryThemeLibrary({.defaultTheme = talvenor::testing::builtDefaultTheme(buildDir())})
    {
        for (int index = 0; index < 100; ++index) {
            ThemeRecord record = store.themes().constFirst();
            record.definition.id = QStringLiteral("theme-%1").arg(index, 3, 10, QLatin1Char('0'));
            record.definition.name = QStringLiteral("Theme %1").arg(index);
            record.definition.palette.primary = {0.1 + 0.008 * index, 0.2, 0.4};
            store.installTheme(record, false);
        }
    }

    std::unique_ptr<ThemeGalleryPanel> panel() { return GallerySupport::panel(store, preferences); }
};

Library &library()
{
    static Library shared;
    return shared;
}

// From creating the window to its first painted frame.
void BM_GalleryFirstPaint(benchmark::State &state)
{
    Library &themes = library();
    const qint64 residentBefore = residentBytes();
    qint64 growth = 0;
    for (auto _ : state) {
        std::unique_ptr<ThemeGalleryPanel> panel = themes.panel();
        panel->window()->show();
        benchmark::DoNotOptimize(panel->window()->grab());
        state.PauseTiming();
        growth = std::max(growth, residentBytes() - residentBefore);
        panel.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["rss_growth_MiB"] = double(growth) / (1 << 20);
}
BENCHMARK(BM_GalleryFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

// From the click on a card to the first waveform frame drawn on it.
void BM_CardClickToFirstFrame(benchmark::State &state)
{
    Library &themes = library();
    std::unique_ptr<ThemeGalleryPanel> panel = themes.panel();
    panel->window()->show();
    ThemeGalleryView &view = *panel->view();
    const QStringList ids{QStringLiteral("default"), QStringLiteral("theme-000")};
    int turn = 0;
    for (auto _ : state) {
        const QString id = ids[turn++ % 2];
        bool framed = false;
        const auto connection = QObject::connect(&view.playback().audioLevel(), &AudioLevelProvider::frameChanged,
                                                 [&] { framed = view.playback().audioLevel().frame().level > 0; });
        view.selectCard(id);
        QElapsedTimer waited;
        waited.start();
        while (!framed && waited.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        panel->window()->grab();
        QObject::disconnect(connection);
        if (!framed)
            state.SkipWithError("no waveform frame within 2 s");
    }
}
BENCHMARK(BM_CardClickToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// Processor time over wall time while one preview plays through, the cards in view repainting.
void BM_PlayingPreviewProcessorShare(benchmark::State &state)
{
    Library &themes = library();
    std::unique_ptr<ThemeGalleryPanel> panel = themes.panel();
    panel->window()->show();
    ThemeGalleryView &view = *panel->view();
    double share = 0;
    for (auto _ : state) {
        view.playback().select(QStringLiteral("default"), false);
        QElapsedTimer wall;
        wall.start();
        const double before = processorSeconds();
        // The event loop sleeps between the preview's timers, as the program's does.
        QEventLoop played;
        QObject::connect(&view.playback(), &ThemeGalleryPlaybackController::stateChanged, &played, [&] {
            if (!view.playback().state().playingID)
                played.quit();
        });
        QTimer::singleShot(20000, &played, &QEventLoop::quit);
        view.selectCard(QStringLiteral("default"));
        played.exec();
        share = (processorSeconds() - before) / (double(wall.elapsed()) / 1000);
    }
    state.counters["cpu_share_of_one_core"] = share;
}
BENCHMARK(BM_PlayingPreviewProcessorShare)->Unit(benchmark::kMillisecond)->Iterations(1);

// A PNG of random pixels: it does not compress, so its bytes and its decoded pixels are as
// large as a package allows.
QByteArray noisePNG(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), width);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The Default Theme dressed with three noise images of 2048 × 480 pixels (just under 4 MiB each)
// and, when `fontBytes` is not zero, an embedded font of that size.
ThemeRecord heavyTheme(const ThemeRecord &base, const QString &id, quint32 seed, qsizetype fontBytes)
{
    ThemeRecord record = base;
    record.provenance = ThemeProvenance::installed;
    record.definition.id = id;
    record.definition.name = id;
    record.definition.author = QStringLiteral("Bench");
    ThemeSurfaceStyle &capsule = record.definition.capsule;
    capsule.background.kind = ThemeLayerKind::image;
    capsule.background.asset = ThemeAssetRole::capsuleBackground;
    capsule.background.scale = 1;
    capsule.foregroundDecoration.kind = ThemeLayerKind::image;
    capsule.foregroundDecoration.asset = ThemeAssetRole::capsuleForeground;
    capsule.foregroundDecoration.scale = 1;
    ThemeSurfaceStyle &panel = record.definition.resultPanel;
    panel.background.kind = ThemeLayerKind::image;
    panel.background.asset = ThemeAssetRole::panelBackground;
    panel.background.scale = 1;
    record.assets = {{ThemeAssetRole::capsuleBackground, noisePNG(2048, 480, seed)},
                     {ThemeAssetRole::capsuleForeground, noisePNG(2048, 480, seed + 1)},
                     {ThemeAssetRole::panelBackground, noisePNG(2048, 480, seed + 2)}};
    if (fontBytes > 0) {
        const QString face = QStringLiteral("Heavy%1-Regular").arg(seed);
        record.definition.typography.font = {ThemeFontSourceKind::embedded, face, ThemeFontFormat::ttf};
        record.fontAsset = themeFontCheck::checkFont(testing::paddedTrueTypeFont(face, fontBytes), ThemeFontFormat::ttf);
    }
    return record;
}

constexpr qsizetype kHeavyFontBytes = (24 << 20) - (64 << 10);

// The longest time the main thread did not come back to its event loop (2 ms ticks) while
// `work` runs and the loop turns until `isDone` holds and then `settleMs` more.
double longestMainThreadAnswerMs(const std::function<void()> &work, const std::function<bool()> &isDone, int settleMs)
{
    double longest = 0;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    sinceTick.start();
    tick.start();
    QTimer::singleShot(0, work);
    QElapsedTimer waited;
    waited.start();
    while (!isDone() && waited.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < settleMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
    return longest;
}

qint64 trimmedResidentBytes()
{
    malloc_trim(0);
    return residentBytes();
}

// Six heavy themes installed in a themes folder, read by a library that works on its worker
// thread, as the program's does.
struct HeavyLibrary : GallerySupport {
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("Themes"));
    PreferenceStore preferences{root.filePath(QStringLiteral("preferences.json"))};
    ThemeFileSystem files;
    ThemeRecord defaultTheme = talvenor::testing::builtDefaultTheme(buildDir());
    // What the library holds in memory once it has read the folder, beyond an empty library.
    double libraryMiB = 0;
    std::unique_ptr<ThemeStore> store;

    explicit HeavyLibrary(qsizetype fontBytes = kHeavyFontBytes)
    {
        {
            ThemeStore writer(dependencies(false));
            for (int index = 0; index < 6; ++index)
                writer.installTheme(heavyTheme(defaultTheme, QStringLiteral("heavy-%1").arg(index), 10 * index,
                                               fontBytes),
                                    false);
        }
        const qint64 before = trimmedResidentBytes();
        store = std::make_unique<ThemeStore>(dependencies(true));
        if (!QTest::qWaitFor([this] { return store->themes().size() == 7; }, 60000))
            qFatal("the six heavy themes were not read");
        libraryMiB = double(trimmedResidentBytes() - before) / (1 << 20);
    }

    ThemeStore::Dependencies dependencies(bool readsInBackground)
    {
        return {.defaults = preferences,
                .files = files,
                .themesDirectory = folder,
                .defaultTheme = defaultTheme,
                .preinstallPackages = {},
                .resetsEarlierScheme = false,
                .now = [] { return QDateTime::currentDateTime(); },
                .readsInBackground = readsInBackground};
    }

    std::unique_ptr<ThemeGalleryPanel> panel() { return GallerySupport::panel(*store, preferences); }
};

// From the gallery's creation until its cards have painted and the workers they started are
// through: the longest main-thread answer, and the memory the open gallery adds. With the
// argument 0 the six themes embed no font (the images' share of the cost).
void BM_HeavyThemesGalleryOpen(benchmark::State &state)
{
    HeavyLibrary themes(state.range(0) == 1 ? kHeavyFontBytes : 0);
    state.counters["library_rss_MiB"] = themes.libraryMiB;
    double longest = 0;
    double growth = 0;
    for (auto _ : state) {
        const qint64 before = trimmedResidentBytes();
        std::unique_ptr<ThemeGalleryPanel> panel;
        longest = std::max(longest, longestMainThreadAnswerMs(
                                        [&] {
                                            panel = themes.panel();
                                            panel->window()->show();
                                        },
                                        [&] { return panel && panel->window()->isVisible(); }, 1500));
        growth = std::max(growth, double(residentBytes() - before) / (1 << 20));
        panel.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["main_thread_answer_ms"] = longest;
    state.counters["open_gallery_rss_growth_MiB"] = growth;
}
BENCHMARK(BM_HeavyThemesGalleryOpen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// A package of 12 MB (three noise images just under 4 MiB each) installed from the open gallery
// over the six heavy themes, until its card is selected and the library has settled.
void BM_TwelveMegabyteInstallIntoHeavyGallery(benchmark::State &state)
{
    HeavyLibrary themes;
    QTemporaryDir folder;
    const QString package = folder.filePath(QStringLiteral("large.tlvtheme"));
    {
        const ThemeRecord large = heavyTheme(themes.defaultTheme, QStringLiteral("large"), 99, 0);
        themePackage::write(large.definition, large.assets, large.fontAsset, package);
        state.counters["package_MB"] = double(QFileInfo(package).size()) / 1e6;
    }
    // Each round removes the theme again, which asks first.
    themes.dialogs.answersYes = true;
    std::unique_ptr<ThemeGalleryPanel> panel = themes.panel();
    panel->window()->show();
    QTest::qWait(1500);
    double longest = 0;
    for (auto _ : state) {
        bool installed = false;
        longest = std::max(longest, longestMainThreadAnswerMs(
                                        [&] {
                                            panel->view()->installFromFile(
                                                package, [&](const std::optional<QString> &id) { installed = id.has_value(); });
                                        },
                                        [&] { return installed; }, 1500));
        if (!installed) {
            const std::string reason = ("the package was not installed: " + themes.dialogs.lastError).toStdString();
            state.SkipWithError(reason.c_str());
            break;
        }
        state.PauseTiming();
        bool removed = false;
        QObject::connect(themes.store.get(), &ThemeStore::themesChanged, panel.get(), [&] { removed = true; },
                         Qt::SingleShotConnection);
        panel->view()->removeTheme(QStringLiteral("large"));
        if (!QTest::qWaitFor([&] { return removed; }, 30000)) {
            state.SkipWithError("the theme was not removed");
            break;
        }
        QTest::qWait(500);
        state.ResumeTiming();
    }
    state.counters["main_thread_answer_ms"] = longest;
}
BENCHMARK(BM_TwelveMegabyteInstallIntoHeavyGallery)->Unit(benchmark::kMillisecond)->Iterations(3);

// Themes whose names no layout should take whole: one hover move over each card and one resize
// of the window are each one main-thread answer.
void BM_HostileNamesHoverAndResize(benchmark::State &state)
{
    talvenor::testing::TemporaryThemeLibrary<> names({.defaultTheme = talvenor::testing::builtDefaultTheme(buildDir())});
    const ThemeRecord base = names.store.themes().constFirst();
    const QString hostile[] = {QStringLiteral("Z") + QString(20000, QChar(0x0301)), QString(20000, QLatin1Char('W')),
                               QStringLiteral("line\n").repeated(4000)};
    int index = 0;
    for (const QString &name : hostile) {
        ThemeRecord record = base;
        record.provenance = ThemeProvenance::installed;
        record.definition.id = QStringLiteral("hostile-%1").arg(index++);
        record.definition.name = name;
        names.store.installTheme(record, false);
    }
    GallerySupport gallery;
    const std::unique_ptr<ThemeGalleryPanel> opened = gallery.panel(names.store, names.preferences);
    ThemeGalleryPanel &panel = *opened;
    panel.window()->show();
    QTest::qWait(1000);
    const QList<ThemeGalleryCard *> cards = panel.window()->findChildren<ThemeGalleryCard *>();
    int turn = 0;
    for (auto _ : state) {
        for (ThemeGalleryCard *card : cards) {
            QTest::mouseMove(card, card->rect().center());
            QApplication::processEvents();
        }
        panel.window()->resize(ThemeGalleryPanel::kDefaultSize + QSize(turn++ % 2 ? 40 : 0, 0));
        QApplication::processEvents();
        panel.window()->repaint();
    }
    state.counters["cards"] = double(cards.size());
}
BENCHMARK(BM_HostileNamesHoverAndResize)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    // The program's heap set-up: the memory figures are the program's.
    talvenor::limitHeapSpread();
    QApplication application(argc, argv);
    // What the benchmarks draw is the program's English texts, as a user sees them.
    const talvenor::testing::ScopedLanguage english{talvenor::AppLanguage::en};
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
