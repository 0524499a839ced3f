// The glossary and AI enhancement tabs of the main window in both languages, light and dark:
// saved as <build>/screenshots/main-window-<tab>-<language>-<look>.png.
#include "ExternalAPITestSupport.h"
#include "LocalizationFixture.h"
#include "PromptTestConfigs.h"

#include "platform/Clock.h"
#include "prompts/PromptStore.h"
#include "screens/main/MainWindowRequests.h"
#include "screens/main/MainWindowView.h"
#include "screens/main/NavigationViewModel.h"
#include "support/DarkDesktopPalette.h"
#include "support/ManualClock.h"
#include "support/PixelCounts.h"
#include "ui/AppPalette.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// `promptsSpeechOnly`: a language model named without its key, beside a speech model that takes no
// instruction.
enum class WordTab { glossary, glossaryEmpty, prompts, promptsUnavailable, promptsSpeechOnly };

// The name serves twice: as the end of the picture's file name and, with its hyphens replaced, as
// the test's name. It therefore has to be unique in the list.
struct WordRendering {
    const char *name;
    WordTab tab;
    AppLanguage language;
    bool isDark;
};

// The store fixture brings no parameter of its own, so WithParamInterface adds it.
class WordScreens : public ExternalAPIStoreFixture, public ::testing::WithParamInterface<WordRendering> {};

TEST_P(WordScreens, Tab)
{
    const WordRendering &rendering = GetParam();
    // Holds until the test ends, so the page's texts and the localizedString calls in the checks
    // use the same language.
    const ScopedLanguage language(rendering.language);
    // The style is set first because the light palette below is the standard palette of whichever
    // style is current.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette previous = QApplication::palette();
    QApplication::setPalette(rendering.isDark ? talvenor::testing::darkDesktopPalette() : QApplication::style()->standardPalette());

    MultimodalConfig provider = dashScopeSpeech(kRealtimeModel);
    provider.language = ModelRoleConfiguration{MultimodalProvider::dashscope, QStringLiteral("https://example.invalid"),
                                               QStringLiteral("qwen3.8-flash"), {}};
    // The speech-only tab names its language model but stores no key for it. This is the state in
    // which the page has to say that the language model is unavailable, checked at the end.
    if (rendering.tab != WordTab::promptsSpeechOnly)
        provider.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, MultimodalProvider::dashscope),
                                QStringLiteral("sk-language"));
    // The language model keeps its key here, so this tab differs from the plain prompts tab in the
    // transcription route alone.
    if (rendering.tab == WordTab::promptsUnavailable)
        provider.transcriptionRoute = TranscriptionRoute::disabled;
    storeConfig(provider);
    ManualClock clock;
    // The provider configuration is fetched through the callback when the prompt store asks for
    // it, so it comes from the configuration stored just above.
    PromptStore prompts(PromptStore::Dependencies{m_shared, clock, [this] { return store().effectiveConfig(); }});
    // These twelve terms have 99 characters. The loop adds 14 terms of 19, which is 266, and
    // joining 26 terms takes 25 separators: 99 + 266 + 25 = 390. Adding, removing or renaming a
    // term moves the page towards or away from its nearly full message.
    QStringList terms{QStringLiteral("Kubernetes"), QStringLiteral("PostgreSQL"), QStringLiteral("Talvenor"),
                      QStringLiteral("gRPC"), QStringLiteral("Anthropocene"), QString::fromUtf8("张伟"),
                      QString::fromUtf8("北京大学"), QStringLiteral("42nd Street"), QStringLiteral("Zürich"),
                      QStringLiteral("OAuth"), QStringLiteral("TypeScript"), QStringLiteral("Borealis Partners")};
    // 390 joined characters: under the realtime route's 400 the page says it is nearly full.
    for (int i = 10; i < 24; ++i)
        terms.append(QStringLiteral("term-%1-of-the-team").arg(i));
    if (rendering.tab != WordTab::glossaryEmpty) {
        // The count also shows that no term was dropped, as a duplicate or otherwise; a shorter
        // glossary would not reach the 390 characters.
        ASSERT_EQ(prompts.importGlossaryTerms(terms).addedCount, terms.size());
    }
    // The configuration is read, changed and written back whole, so the fields not touched here
    // keep their values.
    PromptConfiguration config = prompts.config();
    config.aiEnhancementEnabled = true;
    // The custom level goes with the instruction text set below; the speech-only tab uses a
    // built-in level instead.
    config.selectedEnhancementLevel =
        rendering.tab == WordTab::promptsSpeechOnly ? AIEnhancementLevel::moderate : AIEnhancementLevel::custom;
    config.customInstruction = rendering.language == AppLanguage::en
                                   ? QStringLiteral("Write in short sentences. Keep product names as they are.")
                                   : QString::fromUtf8("使用简短的句子，产品名称保持原样。");
    prompts.setConfig(config);

    // The preferences live in a file in the fixture's folder. This store, the requests and the
    // prompt store are declared before the window, so they are destroyed after it.
    PreferenceStore standard(m_folder.filePath(QStringLiteral("standard.json")));
    MainWindowRequests requests;
    // The test shows one page and presses nothing, so the key verifier, the entitlement store and
    // the glossary dialogs are passed as null.
    MainWindowView window(MainWindowView::Dependencies{
        .standard = standard,
        .requests = requests,
        .multimodalStore = store(),
        .keyVerifier = nullptr,
        .isOnboardingCompleted = [] { return true; },
        .showOnboarding = [] {}, // onboarding is complete: never asked
        .applyStartHidden = [] {}, // the window is shown by the test itself
        .appVersion = QStringLiteral("1.0.0"),
        .appBuild = QStringLiteral("42"),
        .clock = SystemClock::instance(),
        .promptStore = &prompts,
        .entitlementStore = nullptr,
        .glossaryDialogs = nullptr});
    window.resize(MainWindowView::kContentWidth, 760);
    window.show();
    // Five tab values share two pages: the two glossary states open the glossary, the other three
    // the prompts page.
    const bool isGlossary = rendering.tab == WordTab::glossary || rendering.tab == WordTab::glossaryEmpty;
    window.navigation()->setSelectedTab(isGlossary ? SidebarTab::glossary : SidebarTab::prompts);
    // Handling one event can post others, such as a layout followed by a repaint, so several
    // rounds are run before the grab.
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    // A format without alpha, so the pixel counts below compare plain colours.
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QString folder = QDir(buildDir()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("main-window-%1.png").arg(QLatin1String(rendering.name)))));

    // The page is no placeholder, and its title is in the language asked for.
    ASSERT_TRUE(window.currentPage());
    EXPECT_FALSE(window.currentPage()->findChild<QLabel *>(QStringLiteral("placeholder-text")));
    const QString titleKey = isGlossary ? QStringLiteral("glossary.title") : QStringLiteral("prompts.title");
    const QList<QLabel *> labels = window.currentPage()->findChildren<QLabel *>();
    // One label with exactly the translated title is enough; its place on the page is not checked.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [&](const QLabel *label) { return label->text() == localizedString(titleKey); }));
    // Guards the check above: if the lookup handed back the key itself, a page showing the raw key
    // would pass as translated.
    EXPECT_NE(localizedString(titleKey), titleKey);
    // The page stands on the window colour.
    const QColor background = QApplication::palette().color(QPalette::Window);
    // The strip holds 250 * 30 = 7500 pixels, and more than 3750 must be within 8 of the window
    // colour. Text or a control may cover part of it, but a page with a different background
    // fails.
    EXPECT_GT(pixelsNear(image.copy(600, 5, 250, 30), background, 8), 250 * 30 / 2);
    if (rendering.tab == WordTab::prompts) {
        // Counts from x = 240 over 660 pixels, so accent pixels further left add nothing. More
        // than 150 are needed, and the tolerance of 40 lets softened edge pixels count.
        EXPECT_GT(pixelsNear(image.copy(240, 0, 660, image.height()), appPalette::brandAccent(), 40), 150)
            << "the chosen level is outlined in the accent";
    }
    if (rendering.tab == WordTab::promptsSpeechOnly) {
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
            return label->text() == localizedString(QStringLiteral("prompts.language_unavailable_title"));
        })) << "the page says a language model is missing";
    }
    QApplication::setPalette(previous);
}

// A chosen set, not every combination: the empty glossary, for example, is drawn in dark English
// and light Chinese, which still covers both languages and both looks.
INSTANTIATE_TEST_SUITE_P(
    Tabs, WordScreens,
    ::testing::Values(WordRendering{"glossary-en-light", WordTab::glossary, AppLanguage::en, false},
                      WordRendering{"glossary-en-dark", WordTab::glossary, AppLanguage::en, true},
                      WordRendering{"glossary-zh-light", WordTab::glossary, AppLanguage::zhHans, false},
                      WordRendering{"glossary-zh-dark", WordTab::glossary, AppLanguage::zhHans, true},
                      WordRendering{"glossary-empty-en-dark", WordTab::glossaryEmpty, AppLanguage::en, true},
                      WordRendering{"glossary-empty-zh-light", WordTab::glossaryEmpty, AppLanguage::zhHans, false},
                      WordRendering{"prompts-en-light", WordTab::prompts, AppLanguage::en, false},
                      WordRendering{"prompts-en-dark", WordTab::prompts, AppLanguage::en, true},
                      WordRendering{"prompts-zh-light", WordTab::prompts, AppLanguage::zhHans, false},
                      WordRendering{"prompts-zh-dark", WordTab::prompts, AppLanguage::zhHans, true},
                      WordRendering{"prompts-unavailable-en-light", WordTab::promptsUnavailable, AppLanguage::en, false},
                      WordRendering{"prompts-unavailable-zh-dark", WordTab::promptsUnavailable, AppLanguage::zhHans, true},
                      WordRendering{"prompts-speech-only-en-light", WordTab::promptsSpeechOnly, AppLanguage::en, false},
                      WordRendering{"prompts-speech-only-zh-light", WordTab::promptsSpeechOnly, AppLanguage::zhHans, false}),
    [](const auto &info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so
        // glossary-en-light becomes glossary_en_light. The picture's file name keeps the hyphens.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace
