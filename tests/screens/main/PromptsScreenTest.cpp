// The AI enhancement tab offscreen: when enhancement is available, the switch and the cards it
// shows, the choice of level and the own instruction saved as it is typed.
#include "ExternalAPITestSupport.h"
#include "LocalizationFixture.h"

#include "prompts/PromptStore.h"
#include "screens/main/BaseInstructionTemplateCard.h"
#include "screens/main/MainWindowRequests.h"
#include "screens/main/PromptsScreen.h"
#include "support/ManualClock.h"
#include "ui/SettingsSwitch.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// Whether customRoute files an API key for the language model; "missing" leaves a model that is
// named but cannot be used.
enum class LanguageKey { given, missing };

// Builds a custom-provider configuration whose speech role always has its key. An empty optional
// for the language leaves that role unset, which differs from a role present with an empty model
// name.
MultimodalConfig customRoute(const QString &speechModel, std::optional<ModelRoleConfiguration> language,
                             LanguageKey languageKey = LanguageKey::given)
{
    MultimodalConfig config = MultimodalConfig::storeDefault();
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    config.speechRecognition = {MultimodalProvider::dashscope, QStringLiteral("https://example.invalid"), speechModel, {}};
    // Keys are kept apart from the roles, in entries named by role and provider together, so
    // changing a role's provider calls for another entry.
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition, MultimodalProvider::dashscope),
                          QStringLiteral("sk-speech"));
    // Must come before the move below, because it still reads the provider from the language
    // argument.
    if (language && languageKey == LanguageKey::given)
        config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, language->provider),
                              QStringLiteral("sk-language"));
    config.language = std::move(language);
    return config;
}

// A speech model at an OpenAI-compatible address (no instruction travels with its audio) and a
// language model named without its key: a speech-only set-up.
MultimodalConfig speechOnly()
{
    // customRoute supplies the language role without a key; its speech role is only a placeholder,
    // replaced just below.
    MultimodalConfig config = customRoute({}, ModelRoleConfiguration{MultimodalProvider::dashscope,
                                                                     QStringLiteral("https://example.invalid"),
                                                                     QStringLiteral("qwen3.8-flash"), {}},
                                          LanguageKey::missing);
    // Here the model name goes into the fourth field and the third stays empty, the reverse of the
    // dashscope entries.
    config.speechRecognition = {MultimodalProvider::custom, QStringLiteral("https://speech.example.invalid/v1"), {},
                                QStringLiteral("whisper-large")};
    // The key customRoute added is filed under dashscope, so the custom provider needs its own.
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition, MultimodalProvider::custom),
                          QStringLiteral("sk-speech"));
    return config;
}

const ModelRoleConfiguration kTextModel{MultimodalProvider::dashscope, QStringLiteral("https://example.invalid"),
                                        QStringLiteral("qwen3.8-flash"), {}};
// The role exists but names no model. It tells "no usable language model" apart from "no language
// role".
const ModelRoleConfiguration kEmptyModel{MultimodalProvider::dashscope, QStringLiteral("https://example.invalid"), {}, {}};

// In this table the managed route is available even when the entitlement says no, and the disabled
// route is not even when it says yes. A custom route needs a language model with its key or, where
// no language model is named, a speech model that takes an instruction with the audio.
TEST(PromptsAvailabilityTest, LanguageProcessingElsePromptedAudio)
{
    MultimodalConfig managed = MultimodalConfig::storeDefault();
    managed.transcriptionRoute = TranscriptionRoute::defaultBFF;
    MultimodalConfig disabled = MultimodalConfig::storeDefault();
    disabled.transcriptionRoute = TranscriptionRoute::disabled;
    ManagedEntitlement prompted;
    prompted.supportsPromptedAudioEnhancement = true;
    ManagedEntitlement notPrompted;
    notPrompted.supportsPromptedAudioEnhancement = false;

    struct Case {
        const char *name;
        MultimodalConfig config;
        // Empty when no entitlement is known, which must not switch off the managed route.
        std::optional<ManagedEntitlement> entitlement;
        bool available;
    };
    // Each row changes one reason. The two omni rows show that a missing language role and one
    // with an empty model name both fall back to the speech model, while the last row shows that
    // plain recognition gets no such fallback, even with a prompted entitlement.
    const Case cases[] = {
        {"managed without allowance", managed, std::nullopt, true},
        {"managed, allowance says no", managed, notPrompted, true},
        {"disabled even when prompted", disabled, prompted, false},
        {"own text model", customRoute(QStringLiteral("fun-asr-realtime-2026-02-28"), kTextModel), std::nullopt, true},
        {"own text model without its key",
         customRoute(QStringLiteral("fun-asr-realtime-2026-02-28"), kTextModel, LanguageKey::missing), std::nullopt, false},
        {"speech-only set-up", speechOnly(), std::nullopt, false},
        {"no language role, omni speech", customRoute(QStringLiteral("qwen3.5-omni-flash"), std::nullopt), std::nullopt,
         true},
        {"language role without a model, omni speech", customRoute(QStringLiteral("qwen3.5-omni-flash"), kEmptyModel),
         std::nullopt, true},
        {"no language role, plain recognition", customRoute(QStringLiteral("fun-asr-realtime-2026-02-28"), std::nullopt),
         prompted, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PromptsScreen::isEnhancementAvailable(c.config, c.entitlement), c.available) << c.name;
}

// The harness is a base class, so its preference store and configuration store exist before the
// members below that use them and outlive the screen.
class PromptsScreenTest : public ::testing::Test, public ConfigStoreHarness {
protected:
    PromptsScreenTest()
    {
        // Every test starts from a route where enhancement is available; those that need another
        // store it themselves.
        storeConfig(customRoute(QStringLiteral("fun-asr-realtime-2026-02-28"), kTextModel));
    }

    // Builds and shows the page on first use, so what a test stores before that is read at
    // construction, and later changes must reach the page through events. There is no entitlement
    // store, so tests steer availability through the configuration.
    PromptsScreen &screen()
    {
        if (!m_screen) {
            m_screen = std::make_unique<PromptsScreen>(PromptsScreen::Dependencies{
                .promptStore = m_prompts, .providerStore = store(), .requests = m_requests, .entitlementStore = nullptr,
                .makeTranslationSection = {}});
            // A fixed size keeps the position checks independent of the page's default size.
            m_screen->resize(660, 700);
            m_screen->show();
            QApplication::processEvents();
        }
        return *m_screen;
    }

    // Finds the card by object name, for example "level-custom", and gives null when the page
    // shows no such card. Call it again after a change instead of keeping the pointer, because the
    // cards are rebuilt.
    BaseInstructionTemplateCard *card(const char *level)
    {
        return screen().findChild<BaseInstructionTemplateCard *>(QStringLiteral("level-") + QLatin1String(level));
    }

    // Writes to the store without touching the switch. It edits a copy of the current
    // configuration, so the level and the own instruction are kept, then lets the page catch up.
    void setEnabled(bool on)
    {
        PromptConfiguration config = m_prompts.config();
        config.aiEnhancementEnabled = on;
        m_prompts.setConfig(config);
        QApplication::processEvents();
    }

    ScopedLanguage m_language{AppLanguage::en};
    ManualClock m_clock;
    // The callback asks for the effective configuration each time it runs, so the prompt store
    // follows later storeConfig calls.
    PromptStore m_prompts{PromptStore::Dependencies{m_shared, m_clock, [this] { return store().effectiveConfig(); }}};
    MainWindowRequests m_requests;
    // Last member, so the page is destroyed before the stores it was built on.
    std::unique_ptr<PromptsScreen> m_screen;
};

TEST_F(PromptsScreenTest, SwitchShowsTheBaseInstructionCardOnlyWhenOn)
{
    setEnabled(false);
    // Enabled but unchecked: the route allows enhancement and only the stored choice is off. The
    // unavailable route below gives disabled and unchecked.
    EXPECT_TRUE(screen().enhancementSwitch()->isEnabled());
    EXPECT_FALSE(screen().enhancementSwitch()->isChecked());
    EXPECT_EQ(screen().secondCardName(), QString());
    // A real click covers the whole way from the widget to the store, which the next checks read
    // back.
    QTest::mouseClick(screen().enhancementSwitch(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(m_prompts.config().aiEnhancementEnabled);
    EXPECT_EQ(screen().secondCardName(), QStringLiteral("base-instruction"));
    EXPECT_EQ(screen().levelCards().size(), 4);
}

TEST_F(PromptsScreenTest, UnavailableRouteShowsOffWithoutTouchingTheStoredChoice)
{
    // Set before the page is built. It gives the page a managed service, and with it the
    // membership button that the next test expects to be absent.
    m_managedConfig = BFFClientConfig{QStringLiteral("https://bff.example"), {}, {}};
    setEnabled(true);
    MultimodalConfig disabled = MultimodalConfig::storeDefault();
    disabled.transcriptionRoute = TranscriptionRoute::disabled;
    storeConfig(disabled);
    settle();
    EXPECT_FALSE(screen().enhancementSwitch()->isEnabled());
    EXPECT_FALSE(screen().enhancementSwitch()->isChecked());
    EXPECT_EQ(screen().secondCardName(), QStringLiteral("unavailable"));
    // The page shows off while the store still says on; writing the shown state back would lose
    // the user's choice.
    EXPECT_TRUE(m_prompts.config().aiEnhancementEnabled);

    QSignalSpy requested(&m_requests, &MainWindowRequests::tabRequested);
    screen().openMembershipButton()->click();
    screen().openApiServiceButton()->click();
    EXPECT_EQ(requested.count(), 2);
    EXPECT_EQ(requested.at(0).at(0).toString(), QLatin1String(MainWindowRequests::kOpenMembershipTab));
    EXPECT_EQ(requested.at(1).at(0).toString(), QLatin1String(MainWindowRequests::kOpenExternalAPITab));
    EXPECT_EQ(m_requests.takePendingExternalAPIRole(), ModelRole::language) << "at the language model's card";
    EXPECT_EQ(screen().secondCardName(), QStringLiteral("unavailable")) << "the page itself does not change";

    // Only the route changes here; the prompt store is not written, so a checked switch must come
    // from the choice kept earlier.
    storeConfig(customRoute(QStringLiteral("fun-asr-realtime-2026-02-28"), kTextModel));
    settle();
    EXPECT_TRUE(screen().enhancementSwitch()->isChecked()) << "the stored choice shows again";
    EXPECT_EQ(screen().secondCardName(), QStringLiteral("base-instruction"));
}

// A build without a managed service points only at the user's own language model.
TEST_F(PromptsScreenTest, WithoutAManagedServiceTheUnavailableCardNamesOnlyTheOwnProvider)
{
    setEnabled(true);
    MultimodalConfig disabled = MultimodalConfig::storeDefault();
    disabled.transcriptionRoute = TranscriptionRoute::disabled;
    storeConfig(disabled);
    settle();
    // Stops the test here, since the button checks mean little when another card is shown.
    ASSERT_EQ(screen().secondCardName(), QStringLiteral("unavailable"));
    EXPECT_EQ(screen().openMembershipButton(), nullptr);
    ASSERT_NE(screen().openApiServiceButton(), nullptr);
    // Collects the text of every label on the page, so the second check proves that the wording
    // for a managed service appears nowhere.
    QStringList texts;
    for (const QLabel *label : screen().findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(localizedString("prompts.language_unavailable_desc_own")));
    EXPECT_FALSE(texts.contains(localizedString("prompts.language_unavailable_desc")));
    QSignalSpy requested(&m_requests, &MainWindowRequests::tabRequested);
    screen().openApiServiceButton()->click();
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).toString(), QLatin1String(MainWindowRequests::kOpenExternalAPITab));
}

// Enhancement switched on and "Polished" chosen, then a speech-only set-up: no take would be
// enhanced, so the page does not say enhancement is on. It says what is missing and leads to
// where it is set up, in either language; the stored choice waits for a language model.
TEST_F(PromptsScreenTest, ASpeechOnlySetUpShowsEnhancementOffAndSaysALanguageModelIsMissing)
{
    setEnabled(true);
    PromptConfiguration polished = m_prompts.config();
    // Changes the level as well as the switch, so a page that showed any part of the stored choice
    // would be caught by the checks below.
    polished.selectedEnhancementLevel = AIEnhancementLevel::moderate;
    m_prompts.setConfig(polished);
    storeConfig(speechOnly());
    settle();
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        SCOPED_TRACE(language == AppLanguage::en ? "en" : "zh-Hans");
        // Changes the language under the page already built; the events must run before its labels
        // are read.
        m_language.set(language);
        QApplication::processEvents();
        EXPECT_FALSE(screen().enhancementSwitch()->isEnabled());
        EXPECT_FALSE(screen().enhancementSwitch()->isChecked());
        ASSERT_EQ(screen().secondCardName(), QStringLiteral("unavailable"));
        EXPECT_TRUE(screen().levelCards().isEmpty()) << "no level is shown as chosen";
        QStringList texts;
        for (const QLabel *label : screen().findChildren<QLabel *>())
            texts.append(label->text());
        for (const char *key : {"prompts.language_unavailable_title", "prompts.language_unavailable_desc_own"}) {
            EXPECT_TRUE(texts.contains(localizedString(QLatin1String(key)))) << key;
            // If a lookup handed back the key itself, the check above would still pass with the
            // raw key on the page. This one catches a missing translation.
            EXPECT_NE(localizedString(QLatin1String(key)), QLatin1String(key)) << key << " shows raw";
        }
        ASSERT_NE(screen().openApiServiceButton(), nullptr);
        EXPECT_NE(screen().openApiServiceButton()->text(), QStringLiteral("prompts.open_api_service"));
        screen().openApiServiceButton()->click();
        EXPECT_EQ(m_requests.takePendingExternalAPIRole(), ModelRole::language);
    }
    EXPECT_TRUE(m_prompts.config().aiEnhancementEnabled) << "the stored choice is kept";

    // With the language model's key the same choice shows again, on.
    storeConfig(customRoute(QStringLiteral("fun-asr-realtime-2026-02-28"), kTextModel));
    settle();
    EXPECT_TRUE(screen().enhancementSwitch()->isChecked());
    EXPECT_EQ(screen().secondCardName(), QStringLiteral("base-instruction"));
}

TEST_F(PromptsScreenTest, ChoosingALevelSavesOnlyTheLevelAndCustomEditsSaveAsTyped)
{
    setEnabled(true);
    // A snapshot from before the click. The one expected change is made to it later and the whole
    // is compared, so a click that altered any other field fails.
    PromptConfiguration before = m_prompts.config();
    QTest::mouseClick(card("custom"), Qt::LeftButton);
    QApplication::processEvents(); // the choice is saved
    QApplication::processEvents(); // the rebuilt card is laid out
    EXPECT_EQ(m_prompts.config().selectedEnhancementLevel, AIEnhancementLevel::custom);
    before.selectedEnhancementLevel = AIEnhancementLevel::custom;
    EXPECT_EQ(m_prompts.config(), before) << "nothing else of the configuration changes";
    EXPECT_TRUE(card("custom")->isSelected());

    QPlainTextEdit *editor = screen().customEditor();
    ASSERT_TRUE(editor);
    // The editor sits to the right of the custom card, in the same row.
    const QWidget *field = editor->parentWidget();
    // Both positions are mapped into the page's coordinates, so they can be compared whatever
    // parents the two widgets have.
    EXPECT_GT(field->mapTo(&screen(), QPoint()).x(), card("custom")->mapTo(&screen(), QPoint()).x());
    EXPECT_EQ(field->mapTo(&screen(), QPoint()).y(), card("custom")->mapTo(&screen(), QPoint()).y());
    EXPECT_EQ(field->height(), 112);
    editor->setFocus();
    // No events are processed before the next check, so the store must be updated as part of the
    // text change itself.
    editor->clear();
    EXPECT_EQ(m_prompts.config().customInstruction, QString()) << "an emptied editor stores the empty text";
    // Checked after a single key: "h" must already be stored before "ello" makes it "hello", so
    // saving cannot wait for the end of typing.
    QTest::keyClick(editor, Qt::Key_H);
    EXPECT_EQ(m_prompts.config().customInstruction, QStringLiteral("h"));
    QTest::keyClicks(editor, QStringLiteral("ello"));
    EXPECT_EQ(m_prompts.config().customInstruction, QStringLiteral("hello"));
    // A rebuilt editor would lose focus and cursor position in the middle of a word.
    EXPECT_EQ(screen().customEditor(), editor) << "typing does not rebuild the editor";

    QTest::mouseClick(card("structured"), Qt::LeftButton);
    QApplication::processEvents();
    // Leaving the custom level removes the editor, but the text "hello" has to stay in the store.
    EXPECT_EQ(screen().customEditor(), nullptr);
    EXPECT_EQ(m_prompts.config().customInstruction, QStringLiteral("hello"));
}

TEST_F(PromptsScreenTest, LevelCardsReadTheirTextsInTheInterfaceLanguage)
{
    setEnabled(true);
    EXPECT_EQ(card("moderate")->title(), localizedString("prompts.level.moderate"));
    // Guards the check above, which would also hold if both sides were the untranslated key.
    EXPECT_NE(card("moderate")->title(), QStringLiteral("prompts.level.moderate"));
    m_language.set(AppLanguage::zhHans);
    QApplication::processEvents(); // the old cards go
    // Literal texts are used here rather than another lookup, so a wrong or missing translation
    // cannot match itself.
    EXPECT_EQ(screen().titleLabel()->text(), QString::fromUtf8("AI 润色"));
    EXPECT_EQ(card("moderate")->title(), QString::fromUtf8("润色"));
    EXPECT_EQ(card("custom")->description(), QString::fromUtf8("自己编写指令。"));
}

} // namespace
