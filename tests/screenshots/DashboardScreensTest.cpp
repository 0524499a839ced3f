// The main window on the home tab: the dashboard over a year of activity and over an empty
// history, in the desktop's light and dark palettes and in both interface languages. Saved as
// <build>/screenshots/main-window-home-<history>-<language>-<look>.png.
#include "DashboardActivityFixture.h"
#include "ExternalAPITestSupport.h"
#include "providers/LocalizationFixture.h"

#include "platform/PreferenceStore.h"
#include "screens/dashboard/DashboardHeatmapView.h"
#include "screens/dashboard/DashboardMetricCard.h"
#include "screens/dashboard/FittedText.h"
#include "screens/dashboard/HomeScreen.h"
#include "screens/main/MainWindowRequests.h"
#include "screens/main/MainWindowView.h"
#include "screens/main/NavigationViewModel.h"
#include "support/DarkDesktopPalette.h"
#include "support/ManualClock.h"
#include "ui/AppPalette.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// Renders the main window once for each combination of history, language and palette, then checks
// the layout of the page it grabbed. The parameter picks the data put into the history, the
// language in force and the application palette. The window is built on temporary stores and a
// fixed clock, and events are processed by hand before the page is used and again before the grab.
// The Chinese renderings also change the period and click a day in between.
struct HomeRendering {
    bool withActivity;
    AppLanguage language;
    bool isDark;
};

class DashboardScreens : public ::testing::TestWithParam<HomeRendering> {};

TEST_P(DashboardScreens, HomeTab)
{
    const HomeRendering rendering = GetParam();
    const ScopedLanguage language(rendering.language);
    // Fusion draws its controls itself, so the pictures do not follow the desktop's native style.
    // It has to be set before the palette, because the light look takes the standard palette from
    // the current style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The palette belongs to the whole application, so the one in force is kept for the last line
    // of the test.
    const QPalette previous = QApplication::palette();
    QApplication::setPalette(rendering.isDark ? talvenor::testing::darkDesktopPalette() : QApplication::style()->standardPalette());

    // The activity, the history and the window share this one day, so the pictures do not change
    // with the date of the run.
    const QDate today(2026, 3, 18);
    ManualClock clock(QDateTime(today, QTime(15, 0)));
    DashboardHistory history(clock, rendering.withActivity ? dashboardYearOfActivity(today) : DashboardStatsPayload{});
    // Declared before the store and the window, so the folder is removed only after both are gone.
    QTemporaryDir folder;
    PreferenceStore standard(folder.filePath(QStringLiteral("standard.json")));
    MainWindowRequests requests;
    ConfigStoreHarness configs;
    // Everything handed over here is declared earlier and so is destroyed after the window.
    MainWindowView window(MainWindowView::Dependencies{.standard = standard,
                                                       .requests = requests,
                                                       .multimodalStore = configs.store(),
                                                       .isOnboardingCompleted = [] { return true; },
                                                       .showOnboarding = [] {},
                                                       .applyStartHidden = [] {},
                                                       .appVersion = QStringLiteral("1.0.0"),
                                                       .appBuild = QStringLiteral("42"),
                                                       .historyStore = &history.store(),
                                                       .clock = clock});
    window.resize(MainWindowView::kContentWidth, 1240);
    window.show();
    // Showing, layout and painting wait for the event loop, which a test does not run by itself.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    auto *home = qobject_cast<HomeScreen *>(window.currentPage());
    ASSERT_NE(home, nullptr);
    // The Chinese renders show the weekly trend and a selected day.
    if (rendering.language == AppLanguage::zhHans) {
        home->selectPeriod(DashboardActivityPeriod::week);
        // The cells are read after the period has changed, so the click goes to one that belongs
        // to the current view.
        const QList<HeatmapDayCell *> cells = home->heatmap()->cells();
        // Guards the index below: with 70 cells the tenth from the end is number 60, while fewer
        // than 10 would give a negative index.
        ASSERT_GT(cells.size(), 10);
        cells[cells.size() - 10]->click();
    }
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    // RGB32 drops the alpha channel, so the saved picture is opaque.
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QString screenshots = QDir(buildDir()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(screenshots);
    const QString name = QStringLiteral("main-window-home-%1-%2-%3.png")
                             .arg(rendering.withActivity ? "year" : "empty",
                                  appLanguage::rawValue(rendering.language), rendering.isDark ? "dark" : "light");
    EXPECT_TRUE(image.save(QDir(screenshots).filePath(name)));

    // The whole card fits: nothing scrolls at this height, and every tile shows its figure.
    EXPECT_FALSE(home->scrollArea()->verticalScrollBar()->isVisible());
    for (DashboardMetricCard *card : home->metricCards()) {
        EXPECT_FALSE(card->valueText()->text().isEmpty());
        // A tile squeezed narrower than a single digit would still hold its text but could not
        // show it; this catches that case.
        EXPECT_GE(card->valueText()->width(), card->valueText()->fontMetrics().horizontalAdvance(QStringLiteral("0")));
    }
    // The number of weeks follows from the window's width, not from the data: the empty history
    // must show 11 as well.
    EXPECT_EQ(home->heatmap()->model().visibleWeekCount(), 11);
    QApplication::setPalette(previous);
}

INSTANTIATE_TEST_SUITE_P(
    Renderings, DashboardScreens,
    ::testing::Values(HomeRendering{true, AppLanguage::en, false}, HomeRendering{true, AppLanguage::en, true},
                      HomeRendering{true, AppLanguage::zhHans, false}, HomeRendering{true, AppLanguage::zhHans, true},
                      HomeRendering{false, AppLanguage::en, false}, HomeRendering{false, AppLanguage::en, true},
                      HomeRendering{false, AppLanguage::zhHans, false},
                      HomeRendering{false, AppLanguage::zhHans, true}),
    [](const auto &info) {
        // Test names may not contain spaces or hyphens, so the words are joined directly:
        // activity, zhHans and light give YearChineseLight.
        return std::string(info.param.withActivity ? "Year" : "Empty")
               + (info.param.language == AppLanguage::en ? "English" : "Chinese")
               + (info.param.isDark ? "Dark" : "Light");
    });

} // namespace
