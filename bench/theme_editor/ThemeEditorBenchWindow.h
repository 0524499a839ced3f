#pragma once

// The theme editor's window for the benchmarks, not yet shown: a temporary themes folder holding
// the default theme, dialogs that confirm every replacement, choose a set package and ask nothing
// else, and no token menu; helpers the benchmarks share.
#include "providers/LocalizationFixture.h"

#include "platform/Clock.h"
#include "platform/AudioFileReader.h"
#include "platform/MotionPreferences.h"
#include "support/TemporaryThemeLibrary.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorWindow.h"
#include "ui/AppFocusRegistry.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace talvenor::bench {

inline QString buildDir()
{
    return qEnvironmentVariable("TALVENOR_BUILD_DIR", QStringLiteral("build/release"));
}

// Layout requests travel up one level per turn of the event loop.
inline void settle()
{
    for (int turn = 0; turn < 5; ++turn)
        QApplication::processEvents();
}

// A gradient compresses as real artwork does, so four of them stay within the package limits.
inline QByteArray gradientPNG(int width, int height, int seed)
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

class ConfirmingDialogs final : public ThemeDialogs {
public:
    std::optional<QString> chosenPackage;

    void showError(const QString &message) override { qFatal("%s", qPrintable(message)); }
    bool confirm(const QString &, const QString &, const QString &, const QString &) override { return true; }
    std::optional<QString> chooseThemePackage() override { return chosenPackage; }
    std::optional<QString> chooseExportLocation(const QString &) override { return std::nullopt; }
    std::optional<QString> chooseImage() override { return std::nullopt; }
    std::optional<int> ask(const QString &, const QString &, const QStringList &) override { return std::nullopt; }
};

class NoTokenMenu final : public ThemeTokenMenuPresenter {
public:
    void popUp(const QList<ThemeTokenMenuItem> &, std::function<void(const QString &)>) override {}
};

struct ThemeEditorBenchWindow : testing::TemporaryThemeLibrary<> {
    // `readsInBackground`: the library reads on its worker thread, as in the program.
    explicit ThemeEditorBenchWindow(bool reducesMotion, bool readsInBackground = false)
        : TemporaryThemeLibrary({.readsInBackground = readsInBackground,
                                 .defaultTheme = testing::builtDefaultTheme(buildDir())})
        , motion(reducesMotion)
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
            .tokenMenu = tokenMenu,
            .focusRegistry = focusRegistry});
    }

    // Shows the window at the editor's own width: it takes the offscreen screen's narrow width
    // when it shows, so the limits are set again afterwards.
    void showAtEditorWidth()
    {
        window->show();
        window->setMinimumSize(1272, 620);
        window->setMaximumSize(1272, 1000);
        window->resize(1272, 1000);
        settle();
    }

    ConfirmingDialogs dialogs;
    NoTokenMenu tokenMenu;
    FixedMotionPreferences motion;
    AppFocusRegistry focusRegistry;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
    std::unique_ptr<ThemeEditorWindow> window;
};

// The benchmarks' main: what they draw is the program's English texts, as a user sees them.
inline int runBenchmarks(int argc, char **argv)
{
    QApplication application(argc, argv);
    const testing::ScopedLanguage english{AppLanguage::en};
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace talvenor::bench
