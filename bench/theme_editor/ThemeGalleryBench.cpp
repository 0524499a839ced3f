// Goals: the gallery opened over a hundred installed themes paints its first frame within
// 300 ms; a card click shows its first waveform frame within 50 ms; one playing preview with the
// cards in view costs at most a tenth of a core. Run offscreen, with the program's resources:
//   QT_QPA_PLATFORM=offscreen TALVENOR_SOURCE_DIR=$PWD TALVENOR_BUILD_DIR=$PWD/build/release
//   build/release/bench/theme_editor/theme_gallery_bench

#include "providers/LocalizationFixture.h"
#include "overlay/AudioLevelProvider.h"
#include "platform/AudioFileReader.h"
#include "platform/Clock.h"
#include "platform/MotionPreferences.h"
#include "support/TemporaryThemeLibrary.h"
#include "theme/ThemeJsonCoding.h"
#include "theme_editor/ThemeDialogs.h"
#include "theme_editor/ThemeGalleryPanel.h"
#include "theme_editor/gallery/ThemeGalleryView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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
    void showError(const QString &) override {}
    bool confirm(const QString &, const QString &, const QString &, const QString &) override { return false; }
    std::optional<QString> chooseThemePackage() override { return std::nullopt; }
    std::optional<QString> chooseExportLocation(const QString &) override { return std::nullopt; }
    std::optional<QString> chooseImage() override { return std::nullopt; }
    std::optional<int> ask(const QString &, const QString &, const QStringList &) override { return std::nullopt; }
};

// A themes folder with a hundred installed themes, made once for every benchmark.
struct Library : talvenor::testing::TemporaryThemeLibrary<> {
    QuietDialogs dialogs;
    FixedMotionPreferences motion{false};
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
    QString clip = sourceDir() + QStringLiteral("/resources/asr-verify.wav");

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

    std::unique_ptr<ThemeGalleryPanel> panel()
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

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // What the benchmarks draw is the program's English texts, as a user sees them.
    const talvenor::testing::ScopedLanguage english{talvenor::AppLanguage::en};
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
