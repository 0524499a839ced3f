// The main window on the Input, Settings and Labs tabs, and the translate command's card, in the
// desktop's light and dark palettes and in both interface languages: saved as
// <build>/screenshots/main-window-<tab>-<language>-<look>.png. The window is as tall as the
// page, so the whole page is in the picture.
#include "LocalizationFixture.h"
#include "SettingsPagesHarness.h"

#include "platform/Clock.h"
#include "screens/main/AITranslationSection.h"
#include "screens/main/MainWindowRequests.h"
#include "screens/main/MainWindowView.h"
#include "screens/main/NavigationViewModel.h"
#include "support/DarkDesktopPalette.h"
#include "support/PixelCounts.h"
#include "ui/AppPalette.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QStyle>
#include <QStyleFactory>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// Pixels that differ clearly from the page background: text and controls were drawn.
struct TabRendering {
    // Also ends up in the name of the test, where GoogleTest takes only letters, digits and
    // underscores.
    const char *name;
    SidebarTab tab;
    AppLanguage language;
    bool isDark;
};

// Joins the harness, which supplies the stores, devices and pages, with a parameter that says
// which picture to take. Both suites below use it.
class SettingsTabScreens : public SettingsPagesHarness, public ::testing::TestWithParam<TabRendering> {
protected:
    void SetUp() override
    {
        // A fixed style makes the pictures independent of the desktop's own. It is set before the
        // palettes are read, because the light look takes its standard palette from the style in
        // use.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        m_previous = QApplication::palette();
        QApplication::setPalette(GetParam().isDark ? talvenor::testing::darkDesktopPalette() : QApplication::style()->standardPalette());
        // What a user with a language model, labs on and a chosen microphone sees.
        storeConfig(languageModelConfig());
        m_dictation.setLabsEnabled(true);
        m_dictation.setLabsAutoExplainEnabled(true);
        m_dictation.setLabsReplyAssistantEnabled(true);
        m_catalog.addDevice(QStringLiteral("usb-mic"), QStringLiteral("USB Microphone"));
        m_catalog.addDevice(QStringLiteral("desk-mic"), QStringLiteral("Desk Microphone"));
        m_devices.refresh();
        // Handling events can post new ones, so a single round may not be enough. This lets work
        // queued by the refresh finish before a device is preferred.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        // The id must be that of a device added above, for the page to show a chosen microphone
        // that is present.
        m_deviceSettings.setPreferredAudioInputDeviceId(QStringLiteral("usb-mic"));
        m_permissions.microphone = false;
    }
    // The palette belongs to the whole application and would otherwise carry over into the tests
    // that follow.
    void TearDown() override { QApplication::setPalette(m_previous); }

    // Gives main-window-input-en-dark.png for the subject "input" in English and dark. It reads
    // the test's parameter, so it can be called only while a parameterised test runs.
    static QString fileName(const char *subject)
    {
        const QString folder = QDir(buildDir()).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(folder);
        return QDir(folder).filePath(QStringLiteral("main-window-%1-%2-%3.png")
                                         .arg(QLatin1String(subject),
                                              GetParam().language == AppLanguage::en ? "en" : "zh",
                                              GetParam().isDark ? "dark" : "light"));
    }

    QPalette m_previous;
};

TEST_P(SettingsTabScreens, WholePage)
{
    // Declared first and so destroyed last: the language stays in force until the window is gone.
    const ScopedLanguage language(GetParam().language);
    MainWindowRequests requests;
    // The window's page factory captures this by reference, so it has to outlive the window.
    const SettingsPages settingsPages = pages();
    MainWindowView window(MainWindowView::Dependencies{
        .standard = m_standard,
        .requests = requests,
        .multimodalStore = store(),
        .keyVerifier = nullptr,
        .isOnboardingCompleted = [] { return true; },
        .showOnboarding = [] {},
        .applyStartHidden = [] {},
        .appVersion = QStringLiteral("1.0.0"),
        .appBuild = QStringLiteral("42"),
        .clock = SystemClock::instance(),
        .makeSettingsPage = [&settingsPages](SidebarTab tab) { return settingsPages.make(tab); }});
    window.resize(MainWindowView::kContentWidth, 700);
    window.show();
    // Selected before the scroll area is looked up, as the search runs in the page that is current
    // at that moment.
    window.navigation()->setSelectedTab(GetParam().tab);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    // As tall as the page's content.
    auto *scroll = window.currentPage()->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    // The window grows to the content plus 8 pixels but never goes below 700: a hint of 1200 gives
    // 1208, one of 500 stays at 700.
    window.resize(MainWindowView::kContentWidth, std::max(700, scroll->widget()->sizeHint().height() + 8));
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(image.save(fileName(GetParam().name)));

    const QColor background = QApplication::palette().color(QPalette::Window);
    // The leftmost 220 pixels are cut away, so what is drawn there can't make up for an empty
    // page.
    EXPECT_GT(pixelsUnlike(image.copy(220, 0, image.width() - 220, image.height()), background), 3000);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "the whole page is in the picture";
}

// A fixture of its own, with nothing added, lets the card run with another set of parameters than
// the whole pages.
class TranslateCardScreens : public SettingsTabScreens {};

TEST_P(TranslateCardScreens, Card)
{
    const ScopedLanguage language(GetParam().language);
    QWidget frame;
    // Makes the frame paint the palette's window colour, which the pixel count at the end compares
    // against.
    frame.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(24, 24, 24, 24);
    // The cast is not checked at run time, so the factory must return exactly this type.
    auto *card = static_cast<AITranslationSection *>(pages().makeTranslationSection());
    layout->addWidget(card);
    // Takes up spare height, so the card is not stretched.
    layout->addStretch(1);
    frame.resize(676, 10);
    frame.show();
    // The card's wrapped descriptions know their height once the card has its width.
    frame.resize(676, layout->heightForWidth(676) > 0 ? layout->heightForWidth(676) : frame.sizeHint().height());
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    const QImage image = frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(image.save(fileName("translate-card")));
    EXPECT_TRUE(card->phraseRow()->isVisible());
    EXPECT_GT(pixelsUnlike(image, QApplication::palette().color(QPalette::Window)), 1500);
}

// Every tab (or only the one given) in both languages, light and dark.
std::vector<TabRendering> renderingsOf(std::optional<SidebarTab> only)
{
    // Three tabs in two languages and two looks make 12 entries; with one tab given, 4.
    std::vector<TabRendering> renderings;
    const std::pair<const char *, SidebarTab> tabs[] = {
        {"input", SidebarTab::inputSettings}, {"settings", SidebarTab::settings}, {"lab", SidebarTab::lab}};
    for (const auto &[name, tab] : tabs) {
        if (only && tab != *only)
            continue;
        for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans})
            for (bool dark : {false, true})
                renderings.push_back({name, tab, language, dark});
    }
    return renderings;
}

// Builds names such as "inputEnDark". They must be unique within a suite, which holds because tab,
// language and look all go in.
std::string renderingName(const ::testing::TestParamInfo<TabRendering> &info)
{
    return std::string(info.param.name) + (info.param.language == AppLanguage::en ? "En" : "Zh")
        + (info.param.isDark ? "Dark" : "Light");
}

INSTANTIATE_TEST_SUITE_P(Tabs, SettingsTabScreens, ::testing::ValuesIn(renderingsOf(std::nullopt)), renderingName);
// The card's test reads only the language and the look, so one tab is enough: it gives each
// combination once, while all three would render every card three times.
INSTANTIATE_TEST_SUITE_P(Looks, TranslateCardScreens, ::testing::ValuesIn(renderingsOf(SidebarTab::lab)), renderingName);

} // namespace
