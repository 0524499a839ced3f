// The main window on the External API tab, for each route, in the desktop's light and dark
// palettes: saved as <build>/screenshots/main-window-external-api-<route>-<look>.png.
#include "ExternalAPITestSupport.h"
#include "LocalizationFixture.h"

#include "platform/Clock.h"
#include "screens/main/MainWindowRequests.h"
#include "screens/main/MainWindowView.h"
#include "screens/main/NavigationViewModel.h"
#include "support/DarkDesktopPalette.h"
#include "support/PixelCounts.h"
#include "ui/AppPalette.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

struct Rendering {
    const char *route;
    TranscriptionRoute value;
    bool isDark;
};

class MainWindowScreens : public ExternalAPIStoreFixture, public ::testing::WithParamInterface<Rendering> {};

TEST_P(MainWindowScreens, ExternalAPITab)
{
    const ScopedLanguage english(AppLanguage::en);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette previous = QApplication::palette();
    QApplication::setPalette(GetParam().isDark ? talvenor::testing::darkDesktopPalette() : QApplication::style()->standardPalette());

    MultimodalConfig config = MultimodalConfig::installationDefault();
    config.transcriptionRoute = GetParam().value;
    config.apiKeys.insert(QStringLiteral("speechRecognition.dashscope"), QStringLiteral("sk-shown-masked"));
    storeConfig(config);
    PreferenceStore standard(m_folder.filePath(QStringLiteral("standard.json")));
    MainWindowRequests requests;
    MainWindowView window(MainWindowView::Dependencies{.standard = standard,
                                                       .requests = requests,
                                                       .multimodalStore = store(),
                                                       .keyVerifier = nullptr,
                                                       .isOnboardingCompleted = [] { return true; },
                                                       .showOnboarding = [] {},
                                                       .applyStartHidden = [] {},
                                                       .appVersion = QStringLiteral("1.0.0"),
                                                       .appBuild = QStringLiteral("42"),
                                                       .clock = SystemClock::instance()});
    window.resize(MainWindowView::kContentWidth, 760);
    window.show();
    window.navigation()->setSelectedTab(SidebarTab::externalAPI);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QString folder = QDir(buildDir()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    const QString name = QStringLiteral("main-window-external-api-%1-%2.png")
                             .arg(QLatin1String(GetParam().route), GetParam().isDark ? "dark" : "light");
    EXPECT_TRUE(image.save(QDir(folder).filePath(name)));

    // The selected sidebar entry on the selection colour, and the page on the palette's window colour.
    EXPECT_GT(pixelsNear(image, appPalette::brandSelection(), 24), 2000);
    const QColor background = QApplication::palette().color(QPalette::Window);
    EXPECT_GT(pixelsNear(image.copy(600, 5, 250, 30), background, 8), 250 * 30 / 2);
    QApplication::setPalette(previous);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, MainWindowScreens,
    ::testing::Values(Rendering{"custom", TranscriptionRoute::customProvider, false},
                      Rendering{"custom", TranscriptionRoute::customProvider, true},
                      Rendering{"managed", TranscriptionRoute::defaultBFF, false},
                      Rendering{"managed", TranscriptionRoute::defaultBFF, true},
                      Rendering{"disabled", TranscriptionRoute::disabled, false},
                      Rendering{"disabled", TranscriptionRoute::disabled, true}),
    [](const auto &info) { return std::string(info.param.route) + (info.param.isDark ? "Dark" : "Light"); });

} // namespace
