// The membership tab in each state and the legal documents, light and dark, against the fake
// managed backend: saved as <build>/screenshots/main-window-membership-<state>-<look>.png and
// legal-<document>-<language>-<look>.png; and the tab of a build without a managed service in both
// languages, main-window-membership-unavailable-<language>-<look>.png.
#include "LocalizationFixture.h"
#include "ManagedStoreHarness.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "providers/MultimodalConfigStore.h"
#include "screens/main/MainWindowRequests.h"
#include "screens/main/MainWindowView.h"
#include "screens/main/MembershipLegalDocumentSheet.h"
#include "screens/main/MembershipPlanCard.h"
#include "screens/main/MembershipScreen.h"
#include "screens/main/NavigationViewModel.h"
#include "support/DarkDesktopPalette.h"
#include "ui/AppPalette.h"
#include "ui/ColourContrast.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBrowser>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

QString membershipShotPath(const QString &name)
{
    const QString folder = QDir(buildDir()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

class ScopedLook {
public:
    explicit ScopedLook(bool isDark)
        : m_previous(QApplication::palette())
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(isDark ? talvenor::testing::darkDesktopPalette() : QApplication::style()->standardPalette());
    }
    ~ScopedLook() { QApplication::setPalette(m_previous); }

private:
    QPalette m_previous;
};

// The main window over throw-away preferences, shown on its Membership tab.
struct MembershipWindow {
    MembershipWindow(KeychainNamespace &names, InMemoryCredentialStore &keychain, ManagedEntitlementStore *entitlements)
        : configs(MultimodalConfigStore::Dependencies{
              shared, ApiKeyKeychain(SecureCredentialStore(names, keychain)), {&shared},
              [] { return std::optional<BFFClientConfig>(); }, []() -> QCoro::Task<bool> { co_return true; }})
        , window(MainWindowView::Dependencies{
              .standard = standard,
              .requests = requests,
              .multimodalStore = configs,
              .keyVerifier = nullptr,
              .isOnboardingCompleted = [] { return true; },
              .showOnboarding = [] {}, // onboarding is complete: never asked
              .applyStartHidden = [] {}, // the window is shown by the test itself
              .appVersion = QStringLiteral("1.0.0"),
              .appBuild = QStringLiteral("42"),
              .clock = SystemClock::instance(),
              .promptStore = nullptr,
              .entitlementStore = entitlements,
              .glossaryDialogs = nullptr,
              .resources = &resources,
              .reduceMotion = true})
    {
        window.resize(MainWindowView::kContentWidth, 640);
        window.show();
        window.navigation()->setSelectedTab(SidebarTab::membership);
    }

    QTemporaryDir folder;
    PreferenceStore standard{folder.filePath(QStringLiteral("standard.json"))};
    PreferenceStore shared{folder.filePath(QStringLiteral("shared.json"))};
    MultimodalConfigStore configs;
    const Bundle resources{{QDir(sourceDir()).filePath(QStringLiteral("resources"))}};
    MainWindowRequests requests;
    MainWindowView window;
};

struct MembershipRendering {
    const char *state;
    const char *status;
    double seconds;
    bool failsAfterwards;
    bool isDark;
};

class MembershipScreens : public ::testing::Test,
                          public ManagedStoreHarness,
                          public ::testing::WithParamInterface<MembershipRendering> {};

TEST_P(MembershipScreens, Tab)
{
    ASSERT_TRUE(m_started);
    const MembershipRendering &rendering = GetParam();
    const ScopedLanguage language(AppLanguage::en);
    const ScopedLook look(rendering.isDark);
    m_backend.setDefaultEntitlementBody(entitlementBody(rendering.seconds, rendering.status));

    MembershipWindow shown(m_names, m_keychain, &m_store);
    MainWindowView &window = shown.window;
    ASSERT_TRUE(m_backend.server().waitForRequests(1));
    ASSERT_TRUE(waitForIdle());
    auto *page = qobject_cast<MembershipScreen *>(window.currentPage());
    ASSERT_TRUE(page);
    if (rendering.failsAfterwards) {
        m_backend.queueEntitlementAnswer({503, "busy", FakeManagedBackend::Answer::Fault::none});
        page->refreshEntitlement();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_store.errorMessage().has_value(); }, 5000));
    }
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    const QImage image = window.grab().toImage();
    EXPECT_TRUE(image.save(membershipShotPath(QStringLiteral("main-window-membership-%1-%2")
                                                  .arg(QLatin1String(rendering.state), rendering.isDark ? "dark" : "light"))));

    const MembershipCardColours colours = page->statusCard()->colours();
    EXPECT_GE(colourContrast::ratio(colours.primary, colours.fill), 4.5);
    EXPECT_GE(colourContrast::ratio(colours.secondary, colours.fill), 4.5);
    EXPECT_EQ(page->warningCard()->isVisibleTo(page), rendering.failsAfterwards);
}

INSTANTIATE_TEST_SUITE_P(
    States, MembershipScreens,
    ::testing::Values(MembershipRendering{"active", "active", 2999.5, false, false},
                      MembershipRendering{"active", "active", 2999.5, false, true},
                      MembershipRendering{"exhausted", "quota_exhausted", 0, false, false},
                      MembershipRendering{"exhausted", "quota_exhausted", 0, false, true},
                      MembershipRendering{"paused", "capacity_paused", 1200, false, false},
                      MembershipRendering{"paused", "capacity_paused", 1200, false, true},
                      MembershipRendering{"failed", "active", 600, true, false},
                      MembershipRendering{"failed", "active", 600, true, true}),
    [](const auto &info) {
        return std::string(info.param.state) + (info.param.isDark ? "Dark" : "Light");
    });

// A build whose bundle names no managed service, the tab the user meets on a first run: in both
// languages, light and dark, as main-window-membership-unavailable-<language>-<look>.png.
struct UnavailableRendering {
    AppLanguage language;
    bool isDark;
};

class MembershipUnavailableScreens : public ::testing::Test,
                                     public ManagedStoreHarness,
                                     public ::testing::WithParamInterface<UnavailableRendering> {};

TEST_P(MembershipUnavailableScreens, Tab)
{
    const UnavailableRendering &rendering = GetParam();
    const ScopedLanguage language(rendering.language);
    const ScopedLook look(rendering.isDark);
    ManagedEntitlementStore withoutService{m_identity, m_cache, m_managedPreferences, m_network, m_clock,
                                           [] { return std::optional<BFFClientConfig>(); }};
    MembershipWindow shown(m_names, m_keychain, &withoutService);
    MainWindowView &window = shown.window;
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    auto *page = qobject_cast<MembershipScreen *>(window.currentPage());
    ASSERT_TRUE(page);
    ASSERT_NE(page->unavailableCard(), nullptr);
    EXPECT_EQ(page->refreshButton(), nullptr);
    const QImage image = window.grab().toImage();
    EXPECT_TRUE(image.save(membershipShotPath(
        QStringLiteral("main-window-membership-unavailable-%1-%2")
            .arg(rendering.language == AppLanguage::en ? QStringLiteral("en") : QStringLiteral("zh"),
                 rendering.isDark ? QStringLiteral("dark") : QStringLiteral("light")))));
    EXPECT_TRUE(m_backend.received().isEmpty()) << "nothing is asked of a service the build does not have";
}

INSTANTIATE_TEST_SUITE_P(Languages, MembershipUnavailableScreens,
                         ::testing::Values(UnavailableRendering{AppLanguage::en, false}, UnavailableRendering{AppLanguage::en, true},
                                           UnavailableRendering{AppLanguage::zhHans, false},
                                           UnavailableRendering{AppLanguage::zhHans, true}),
                         [](const auto &info) {
                             return std::string(info.param.language == AppLanguage::en ? "English" : "Chinese")
                                 + (info.param.isDark ? "Dark" : "Light");
                         });

struct LegalRendering {
    const char *name;
    MembershipLegalDocument document;
    AppLanguage language;
    bool isDark;
};

class LegalScreens : public ::testing::TestWithParam<LegalRendering> {};

TEST_P(LegalScreens, Sheet)
{
    const LegalRendering &rendering = GetParam();
    const ScopedLanguage language(rendering.language);
    const ScopedLook look(rendering.isDark);
    const Bundle resources({QDir(sourceDir()).filePath(QStringLiteral("resources"))});
    MembershipLegalDocumentSheet sheet(rendering.document, resources, rendering.language);
    sheet.show();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    ASSERT_TRUE(sheet.textView());
    EXPECT_EQ(sheet.textView()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(sheet.grab().toImage().save(membershipShotPath(QStringLiteral("legal-%1").arg(QLatin1String(rendering.name)))));
}

INSTANTIATE_TEST_SUITE_P(
    Documents, LegalScreens,
    ::testing::Values(LegalRendering{"privacy-en-light", MembershipLegalDocument::privacyPolicy, AppLanguage::en, false},
                      LegalRendering{"privacy-en-dark", MembershipLegalDocument::privacyPolicy, AppLanguage::en, true},
                      LegalRendering{"privacy-zh-light", MembershipLegalDocument::privacyPolicy, AppLanguage::zhHans, false},
                      LegalRendering{"terms-en-light", MembershipLegalDocument::termsOfUse, AppLanguage::en, false},
                      LegalRendering{"terms-zh-light", MembershipLegalDocument::termsOfUse, AppLanguage::zhHans, false},
                      LegalRendering{"terms-zh-dark", MembershipLegalDocument::termsOfUse, AppLanguage::zhHans, true}),
    [](const auto &info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace
