// The shell's services as the settings pages see them: the general settings page over the real
// launch settings with a login item that refuses, and the lab reset on the release build's one
// preference store.
#include "app/AppPreferences.h"
#include "app/LaunchBootstrapHooks.h"
#include "app/LaunchSettingsService.h"
#include "app/PermissionManager.h"
#include "app/PermissionRelauncher.h"
#include "app/PreferenceBootstrap.h"
#include "app/SettingsScreenModels.h"
#include "core/LanguageManager.h"
#include "platform/Bundle.h"
#include "support/TestEnvironment.h"
#include "history/support/HistoryStoreFixture.h"
#include "platform/ActivationPolicy.h"
#include "screens/main/LabFeatures.h"
#include "screens/main/SettingsScreen.h"
#include "ui/SettingsSwitch.h"

#include "ShellFakes.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// Runs the general settings page over a real LaunchSettingsService, with only the login item
// faked. A click on the page passes through m_model and m_service to m_loginItem, so a test steers
// the outcome by setting fields on the fake. The members are built in declaration order and the
// later ones take references to the earlier ones, so m_loginItem and m_policy must stay above
// m_service, and m_service above m_model.
class GeneralSettingsOverLaunchSettings : public HistoryStoreFixture {
protected:
    void SetUp() override
    {
        open();
        LanguageManager::setShared(&m_language);
    }
    // m_language is a member of this fixture, so the shared pointer is cleared before the object
    // it points to is destroyed.
    void TearDown() override { LanguageManager::setShared(nullptr); }

    FakeLoginItem m_loginItem;
    ActivationPolicy m_policy;
    LaunchSettingsService m_service{m_loginItem, m_shared, m_policy, [] { return QList<QWidget *>(); }};
    LaunchSettingsServiceModel m_model{m_service};
    LanguageManager m_language{m_shared, Bundle({QDir(sourceDir()).filePath(QStringLiteral("resources"))}),
                               [] { return QStringList{QStringLiteral("en")}; }};
};

TEST_F(GeneralSettingsOverLaunchSettings, ARefusedLoginItemShowsItsErrorAndTheSwitchGoesBack)
{
    SettingsScreen page({.language = m_language,
                         .launchSettings = m_model,
                         .standard = m_standard,
                         .shared = m_shared,
                         .history = *m_history,
                         .showOnboarding = {}});
    // A child widget counts as visible only while its parents are shown, so without this the
    // isVisible() check on the error label would fail.
    page.show();
    m_loginItem.failure = QStringLiteral("autostart folder is read-only");
    // The fake returns the failure and leaves its status at NotRegistered, so the switch, which
    // the click moved to on, has to return to off.
    page.launchAtLoginSwitch()->click();
    EXPECT_FALSE(page.launchAtLoginSwitch()->isChecked());
    EXPECT_FALSE(m_service.launchAtLogin());
    ASSERT_TRUE(page.launchErrorLabel()->isVisible());
    EXPECT_TRUE(page.launchErrorLabel()->text().contains(QStringLiteral("autostart folder is read-only")));

    m_loginItem.failure.reset();
    page.launchAtLoginSwitch()->click();
    EXPECT_TRUE(page.launchAtLoginSwitch()->isChecked());
    EXPECT_EQ(m_loginItem.currentStatus, LoginItem::Status::Enabled);
    EXPECT_FALSE(page.launchErrorLabel()->isVisible()) << "a later success removes the line";

    // Switched off outside the program: the page shows it when it comes on screen again.
    m_loginItem.currentStatus = LoginItem::Status::NotRegistered;
    // The status was changed directly on the fake, behind the service's back. Hiding and showing
    // the page gives it the occasion to read the status again.
    page.hide();
    page.show();
    EXPECT_FALSE(page.launchAtLoginSwitch()->isChecked());
}

TEST(LabReset, TheReleaseBuildsOneStoreKeepsFeaturesWhileLabsAreOn)
{
    QTemporaryDir dir;
    AppPreferences release(dir.filePath("config"), QStringLiteral("com.mossgrin.Talvenor"));
    // Both names refer to one object here, so whatever is done to the shared store is also done to
    // the standard one.
    ASSERT_EQ(&release.shared(), &release.standard());
    PreferenceStore &store = release.standard();
    store.setValue(QStringLiteral("Talvenor.labsEnabled"), true);
    store.setValue(QStringLiteral("Talvenor.labsReplyAssistantEnabled"), true);
    store.setValue(QStringLiteral("Talvenor.labsAutoExplainEnabled"), true);

    // Labs are on during this run, so both feature values must come out of it still true.
    PreferenceBootstrap(release.shared(), release.standard(), release.migrationDomains(),
                        LegacyDataMigration::Folders{dir.filePath("data"), dir.filePath("home")},
                        [] { return QStringList{QStringLiteral("en")}; }, launchBootstrapHooks(true))
        .run();
    EXPECT_EQ(store.value(QStringLiteral("Talvenor.labsReplyAssistantEnabled")), QVariant(true));
    EXPECT_EQ(store.value(QStringLiteral("Talvenor.labsAutoExplainEnabled")), QVariant(true));

    store.setValue(QStringLiteral("Talvenor.labsEnabled"), false);
    resetLabFeaturesWhenLabsDisabled(release.standard());
    // This reaches the same store a second time, so the reset has to bear being repeated. The
    // check below expects a stored false, which a missing value would not equal.
    resetLabFeaturesWhenLabsDisabled(release.shared());
    EXPECT_EQ(store.value(QStringLiteral("Talvenor.labsReplyAssistantEnabled")), QVariant(false));
}

} // namespace
