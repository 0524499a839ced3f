// The main window's views, offscreen: the sidebar over the navigation model, the pages it
// switches, and the External API page by route.
#include "ExternalAPITestSupport.h"

#include "core/DebugLogger.h"
#include "fakes/FakeDashScopeServer.h"
#include "prompts/PromptStore.h"
#include "support/ManualClock.h"
#include "transports/FunASRVocabularyService.h"
#include "transports/FunASRVocabularyStore.h"

#include "platform/Clock.h"
#include "screens/main/ExternalAPIRoleCard.h"
#include "screens/main/ExternalAPIScreen.h"
#include "screens/main/ExternalAPISettingsModel.h"
#include "screens/main/MainPreferenceKeys.h"
#include "screens/main/MainWindowRequests.h"
#include "screens/main/MainWindowView.h"
#include "screens/main/NavigationViewModel.h"
#include "screens/main/SidebarView.h"
#include "ui/SettingsSwitch.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// Puts the main window, or the External API page alone, over a temporary config store and
// preference file and operates it with real clicks and key strokes. The window's callbacks read
// and count through the fixture's members, so a test can change the onboarding state while a
// window exists. Windows and pages are locals of the tests and are gone before the members their
// callbacks use. Results are read from the widgets and from the store behind them, sometimes only
// after the event loop has turned.
class MainWindowViewTest : public ExternalAPIStoreFixture {
protected:
    // Supplies no key verifier, prompt store or vocabulary, so windows made here do not check keys
    // or sync hot words. The build number is left empty, which the footer test depends on.
    std::unique_ptr<MainWindowView> makeWindow()
    {
        return std::make_unique<MainWindowView>(MainWindowView::Dependencies{
            .standard = m_standard,
            .requests = m_requests,
            .multimodalStore = store(),
            .keyVerifier = nullptr,
            .isOnboardingCompleted = [this] { return m_onboardingCompleted; },
            .showOnboarding = [this] { ++m_onboardingShown; },
            .applyStartHidden = [] {},
            .appVersion = QStringLiteral("1.2"),
            .appBuild = QString(),
            .clock = SystemClock::instance()});
    }

    // The file lies in the folder owned by the base fixture, which is constructed before this
    // member.
    PreferenceStore m_standard{m_folder.filePath(QStringLiteral("standard.json"))};
    MainWindowRequests m_requests;
    bool m_onboardingCompleted = true;
    int m_onboardingShown = 0;
};

TEST_F(MainWindowViewTest, SidebarListsVisibleTabsAndAClickShowsThatPage)
{
    // A retention of 0 hides the history tab. It is set before the window is built, so the list
    // starts with eight entries instead of nine.
    m_standard.setValue(QString::fromLatin1(mainkeys::kHistoryRetentionPolicy), 0);
    auto window = makeWindow();
    window->show();
    ASSERT_NE(window->sidebar(), nullptr);
    const QList<SidebarItemButton *> buttons = window->sidebar()->buttons();
    ASSERT_EQ(buttons.size(), 8);
    EXPECT_EQ(buttons.last()->tab(), SidebarTab::lab);
    EXPECT_TRUE(buttons.first()->isSelected());
    EXPECT_EQ(window->sidebar()->findChild<QLabel *>(QStringLiteral("sidebar-footer"))->text(),
              QStringLiteral("v1.2")) << "no build number, no placeholder for one";

    // Kept only to compare addresses, to show that the click really switched the page.
    QWidget *home = window->currentPage();
    // Index 6 counts the list without history; the tab check below confirms that it is the
    // intended entry.
    QTest::mouseClick(buttons.at(6), Qt::LeftButton); // external API
    EXPECT_EQ(window->navigation()->selectedTab(), SidebarTab::externalAPI);
    EXPECT_NE(window->currentPage(), home);
    EXPECT_NE(qobject_cast<ExternalAPIScreen *>(window->currentPage()), nullptr);
    QApplication::processEvents();
    // The buttons are asked for again instead of reusing the earlier list, so the check does not
    // rest on pointers taken before the switch.
    EXPECT_TRUE(window->sidebar()->buttons().at(6)->isSelected());
    EXPECT_FALSE(window->sidebar()->buttons().at(0)->isSelected());

    // History comes back into the list when history is kept again.
    m_standard.setValue(QString::fromLatin1(mainkeys::kHistoryRetentionPolicy), 200);
    // No events are processed in between: the list has to follow the preference within the
    // setValue() call.
    EXPECT_EQ(window->sidebar()->buttons().size(), 9);
}

// Without an icon theme every tab still shows a symbol of its own, not one empty circle for all.
TEST_F(MainWindowViewTest, EverySidebarTabDrawsASymbolOfItsOwn)
{
    QList<QImage> icons;
    for (const SidebarTab tab : {SidebarTab::home, SidebarTab::inputSettings, SidebarTab::history, SidebarTab::glossary,
                                 SidebarTab::prompts, SidebarTab::settings, SidebarTab::membership,
                                 SidebarTab::externalAPI, SidebarTab::lab}) {
        // All the buttons are drawn unselected, so a difference between two pictures cannot come
        // from the selection highlight.
        SidebarItemButton button(tab, false);
        button.resize(button.sizeHint());
        // Cuts out the 16 by 16 square of the symbol, 16 pixels from the left and centred in
        // height: in a button 40 pixels high it covers rows 12 to 27. With the label in the
        // picture, two tabs would differ even if their symbols were the same.
        const QImage image = button.grab().toImage().copy(QRect(16, (button.height() - 16) / 2, 16, 16));
        // Compares with the symbols collected so far, so after nine tabs all 36 pairs have been
        // compared.
        for (const QImage &other : std::as_const(icons))
            EXPECT_NE(image, other) << sidebarTab::rawValue(tab).toStdString() << " looks like another tab";
        icons.append(image);
    }
}

TEST_F(MainWindowViewTest, OffersNoMaximiseAndNeverStaysMaximisedOrFullScreen)
{
    auto window = makeWindow();
    window->show();
    // Window states go through the native window, so it has to be on screen before they are tried.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint)) << "the window manager would offer it";
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    // Laying the window out again (each activation does) leaves its native window alone.
    const WId native = window->winId();
    MainWindowView::applyLayoutRule(window.get());
    EXPECT_EQ(window->winId(), native);
    EXPECT_TRUE(window->isVisible());

    // The state is forced from outside, as a window manager could do it. The window has a second
    // to undo it, because state changes may be reported later than the call.
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        window->setWindowState(state);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !(window->windowState() & state); }, 1000)) << int(state);
    }
    // The width has to be the fixed one again after both states were undone.
    EXPECT_EQ(window->width(), MainWindowView::kContentWidth);
}

TEST_F(MainWindowViewTest, StaysEmptyAndOpensOnboardingUntilItIsComplete)
{
    // Set before the first show(), since that is where the window decides between its pages and
    // onboarding.
    m_onboardingCompleted = false;
    m_requests.setPendingDestination(MainWindowRequests::Destination::settings);
    auto window = makeWindow();
    window->show();
    EXPECT_EQ(m_onboardingShown, 1);
    // While onboarding is open nothing of the window's content exists, and the requested
    // destination stays pending instead of being used up by a window that cannot show it.
    EXPECT_EQ(window->sidebar(), nullptr);
    EXPECT_TRUE(m_requests.pendingDestination().has_value());
    // Hiding and showing again makes the window ask for the onboarding state a second time; now it
    // builds its content and opens the waiting destination.
    window->hide();

    m_onboardingCompleted = true;
    window->show();
    ASSERT_NE(window->navigation(), nullptr);
    EXPECT_EQ(window->navigation()->selectedTab(), SidebarTab::settings);
}

// One row of the route table: what the page shows for a route. The card field is an object name
// searched among the page's children, and name becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct RouteCase {
    const char *name;
    TranscriptionRoute route;
    int roleCards;
    bool hasEnableButton;
    const char *card;
};

// Joins the config store with a RouteCase parameter, so the body below runs once for each row of
// the table.
class ExternalAPIScreenRoutes : public ExternalAPIStoreFixture, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ExternalAPIScreenRoutes, ShowTheirOwnCards)
{
    MultimodalConfig config = MultimodalConfig::installationDefault();
    config.transcriptionRoute = GetParam().route;
    storeConfig(config);
    // Without a verifier the page still builds its cards; only the layout matters here.
    ExternalAPIScreen screen(store(), nullptr);
    screen.show();
    EXPECT_EQ(screen.roleCards().size(), GetParam().roleCards);
    // Compares presence with presence, so a button that should not be there fails just as a
    // missing one does.
    EXPECT_EQ(screen.enableButton() != nullptr, GetParam().hasEnableButton);
    EXPECT_NE(screen.findChild<QWidget *>(QString::fromLatin1(GetParam().card)), nullptr);
    EXPECT_EQ(screen.customProviderSwitch()->isChecked(), GetParam().route == TranscriptionRoute::customProvider);

    // Symbols are the program's own images, never characters an emoji or symbol font must draw.
    int symbols = 0;
    for (const QLabel *label : screen.findChildren<QLabel *>()) {
        // toUcs4() yields whole code points, so an emoji stored as two UTF-16 units is seen as one
        // value. The check mark U+2713 lies in the first range and U+1F600 in the second, while a
        // Chinese character such as U+4E2D passes.
        for (const char32_t c : label->text().toUcs4())
            EXPECT_FALSE((c >= 0x2190 && c <= 0x2BFF) || c >= 0x1F000) << label->text().toStdString();
        if (label->objectName().startsWith(QLatin1String("symbol-"))) {
            ++symbols;
            EXPECT_FALSE(label->pixmap().isNull()) << label->objectName().toStdString();
        }
    }
    // Without this the picture check could pass merely because no label had the expected name.
    EXPECT_GE(symbols, 1);
}

// The custom route has a card for each of the three roles, the other two have none, and only the
// disabled route offers the enable button.
INSTANTIATE_TEST_SUITE_P(
    Table, ExternalAPIScreenRoutes,
    ::testing::Values(RouteCase{"custom", TranscriptionRoute::customProvider, 3, false, "notes-card"},
                      RouteCase{"disabled", TranscriptionRoute::disabled, 0, true, "disabled-card"},
                      RouteCase{"managed", TranscriptionRoute::defaultBFF, 0, false, "managed-card"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainWindowViewTest, EnableButtonAndTypedFieldsWriteThrough)
{
    MultimodalConfig config = MultimodalConfig::installationDefault();
    config.transcriptionRoute = TranscriptionRoute::disabled;
    storeConfig(config);
    ExternalAPIScreen screen(store(), nullptr);
    screen.resize(700, 900);
    screen.show();
    ASSERT_NE(screen.enableButton(), nullptr);
    // The click has to change the stored route and rebuild the page at once, as both are read
    // before events are processed.
    QTest::mouseClick(screen.enableButton(), Qt::LeftButton);
    EXPECT_EQ(store().config().transcriptionRoute, TranscriptionRoute::customProvider);
    ASSERT_EQ(screen.roleCards().size(), 3);
    QApplication::processEvents(); // the new cards are shown after the event

    ExternalAPIRoleCard *speech = screen.roleCards().first();
    // Setting the index from code does not emit activated(), which Qt reserves for a choice by the
    // user, so the signal is sent by hand. The enum value serves as the index, so the picker's
    // entries must keep the order of the enum.
    speech->providerPicker()->setCurrentIndex(int(MultimodalProvider::custom));
    Q_EMIT speech->providerPicker()->activated(int(MultimodalProvider::custom));
    ASSERT_TRUE(speech->endpointField()->isVisible());
    speech->endpointField()->setFocus();
    // Typing goes letter by letter, and the store changes while the field has the focus. The text
    // must come out whole, so an update from the store must not reset the field in the middle of
    // typing.
    QTest::keyClicks(speech->endpointField(), QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(store().config().speechRecognition.endpoint, QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(speech->endpointField()->text(), QStringLiteral("http://127.0.0.1:9"));

    EXPECT_EQ(speech->keyField()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(speech->keyField(), QStringLiteral("sk-abc"));
    // The store has the key as soon as it is typed. The keyring is written later, which is why
    // settle() comes before the check of its content.
    EXPECT_EQ(store().config().apiKeyForRole(ModelRole::speechRecognition), QStringLiteral("sk-abc"));
    settle();
    EXPECT_EQ(keychainText(ModelRole::speechRecognition, MultimodalProvider::custom), QStringLiteral("sk-abc"));
}

TEST_F(MainWindowViewTest, UnreadableKeyringIsShownAsSuch)
{
    MultimodalConfig config = MultimodalConfig::installationDefault();
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    storeConfig(config);
    // Drops the store that could still read the keyring. The next call of store() comes after the
    // failure is set, so the page meets a keyring it cannot read.
    m_store.reset();
    m_keychain.setFailure(CredentialError{CredentialFailure::locked, QStringLiteral("locked")});
    ExternalAPIScreen screen(store(), nullptr);
    screen.show();
    ExternalAPIRoleCard *speech = screen.roleCards().first();
    // An empty field alone would look like a key that was never entered; the property and the
    // status text tell the two apart.
    EXPECT_TRUE(speech->keyField()->text().isEmpty());
    EXPECT_TRUE(speech->keyField()->property("keyUnreadable").toBool());
    EXPECT_TRUE(speech->statusLabel()->isVisible());
    EXPECT_EQ(speech->statusLabel()->text(), QStringLiteral("settings.api_key_unreadable"));

    // A key typed now cannot be stored: the page says so.
    ASSERT_NE(screen.keychainWarning(), nullptr);
    // A failed read is not yet a failed write, so the warning about storing keys stays hidden
    // until something is typed.
    EXPECT_FALSE(screen.keychainWarning()->isVisible());
    const auto noteBeside = [](ExternalAPIRoleCard *card) { return card->findChild<QLabel *>("key-keychain-note"); };
    ASSERT_NE(noteBeside(speech), nullptr);
    EXPECT_FALSE(noteBeside(speech)->isVisible());
    // The keyring is still locked, so writing this key fails. settle() lets that write run before
    // the warnings are examined.
    QTest::keyClicks(speech->keyField(), QStringLiteral("sk-new"));
    settle();
    EXPECT_TRUE(screen.keychainWarning()->isVisible());
    // Beside the field just typed, where the user looks, and only there.
    EXPECT_TRUE(noteBeside(speech)->isVisible());
    EXPECT_EQ(noteBeside(speech)->text(), screen.keychainWarning()->text());
    // mid(1) leaves out the speech card, which is the first, and looks at the others.
    for (ExternalAPIRoleCard *other : screen.roleCards().mid(1))
        EXPECT_FALSE(noteBeside(other)->isVisible());
    EXPECT_FALSE(speech->keyField()->property("keyUnreadable").toBool()) << "the typed key is shown";
}

// The glossary and External API tabs bring the cloud hot-word vocabulary in line with the
// glossary when they come on screen: with the realtime recogniser and a key, showing either page
// creates the vocabulary once, and showing it again with nothing changed sends nothing more.
TEST_F(MainWindowViewTest, TheGlossaryAndExternalAPITabsSyncTheVocabularyWhenShown)
{
    FakeDashScopeServer dashScope;
    ASSERT_TRUE(dashScope.start());
    MultimodalConfig config = MultimodalConfig::installationDefault();
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    config.speechRecognition = {MultimodalProvider::dashscope, multimodalProvider::defaultEndpoint(MultimodalProvider::dashscope),
                                QStringLiteral("fun-asr-realtime-2026-02-28"), {}};
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition, MultimodalProvider::dashscope),
                          QStringLiteral("sk-vocab"));
    storeConfig(config);
    ManualClock clock;
    PromptStore prompts(PromptStore::Dependencies{m_shared, clock, [this] { return store().effectiveConfig(); }});
    // Adding the term skips the sync, so the vocabulary is not requested here and a later request
    // can be put down to a page being shown.
    prompts.addGlossaryTerm(QStringLiteral("Talvenor"), PromptStore::VocabularySync::skip);
    QNetworkAccessManager network;
    // The service talks to the fake server, so the requests can be counted there.
    FunASRVocabularyService service(network, clock, DashScopeEndpoint{QUrl(dashScope.baseUrl()), QUrl()});
    DebugLogger log;

    for (const SidebarTab tab : {SidebarTab::glossary, SidebarTab::externalAPI}) {
        SCOPED_TRACE(sidebarTab::rawValue(tab).toStdString());
        // Both passes share one server, so the creations of the first are still counted in the
        // second; expectations are relative to this number.
        const qsizetype before = dashScope.customizationActions().count(QStringLiteral("create_vocabulary"));
        // A store of its own per tab, so that each page's first sync creates the vocabulary.
        PreferenceStore vocabularyRecords{m_folder.filePath(sidebarTab::rawValue(tab) + QStringLiteral(".json"))};
        // Declared before the window, which is given a pointer to it, so that it is destroyed
        // after the window.
        FunASRVocabularyStore vocabulary(FunASRVocabularyStore::Dependencies{
            [this] { return store().effectiveConfig(); }, prompts, vocabularyRecords, service, clock, log});
        MainWindowView window(MainWindowView::Dependencies{
            .standard = m_standard,
            .requests = m_requests,
            .multimodalStore = store(),
            .isOnboardingCompleted = [] { return true; },
            .showOnboarding = [] {},
            .applyStartHidden = [] {},
            .appVersion = QStringLiteral("1.2"),
            .appBuild = QString(),
            .clock = SystemClock::instance(),
            .promptStore = &prompts,
            .vocabulary = &vocabulary});
        // The window opens on the home page, which must not ask for a vocabulary. Events are
        // processed first, so that a request started by showing it can run.
        window.show();
        QApplication::processEvents();
        EXPECT_EQ(dashScope.customizationActions().count(QStringLiteral("create_vocabulary")), before)
            << "the home page asked for the vocabulary";

        // Switches through the navigation model rather than by a click, so the test does not
        // depend on the position of the tab in the sidebar.
        window.navigation()->setSelectedTab(tab);
        QApplication::processEvents();
        // The sync runs over the network, so its end is awaited through the status rather than
        // after a fixed time.
        ASSERT_TRUE(QTest::qWaitFor([&] { return vocabulary.status() == FunASRVocabularyStore::Status::ready; }, 5000))
            << "status " << int(vocabulary.status());
        EXPECT_EQ(dashScope.customizationActions().count(QStringLiteral("create_vocabulary")), before + 1);
        // The newest call is a query: after the creation the store asks the server about the
        // vocabulary before it reports ready.
        EXPECT_EQ(dashScope.customizationInputs().last().value(QStringLiteral("action")).toString(),
                  QStringLiteral("query_vocabulary"));

        // Shown again with nothing changed: nothing more is created.
        window.navigation()->setSelectedTab(SidebarTab::home);
        // Going home and back shows the page a second time with glossary, key and model unchanged.
        window.navigation()->setSelectedTab(tab);
        QApplication::processEvents();
        // Waits for a running request to end, so that a second creation would already be counted
        // when the numbers are compared.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vocabulary.isRequestRunning(); }, 5000));
        EXPECT_EQ(dashScope.customizationActions().count(QStringLiteral("create_vocabulary")), before + 1);
    }
    EXPECT_TRUE(dashScope.violations().isEmpty()) << dashScope.violations().join('\n').toStdString();
}

} // namespace
