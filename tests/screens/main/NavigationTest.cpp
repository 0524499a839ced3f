/*
 * Checks how a stored retention limit shapes the sidebar's tabs, how tabs convert to and from raw
 * strings, and how window requests become the selected tab. The parameterized suite builds a
 * NavigationViewModel straight over a preference store; the fixture shares one store, model and
 * request object with a MainWindowNavigation. Its tests post or open notifications, set a pending
 * destination or report that content appeared, then read the model's selection. The window
 * navigation must be created before the first post, since nothing else in the fixture links the
 * requests to the model.
 */
#include "platform/PreferenceStore.h"
#include "screens/main/MainPreferenceKeys.h"
#include "screens/main/MainWindowNavigation.h"
#include "screens/main/MainWindowRequests.h"
#include "screens/main/NavigationViewModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

const QString kRetention = QString::fromLatin1(mainkeys::kHistoryRetentionPolicy);

// Keeps the order of the tabs, so comparing the result checks their positions as well as which
// ones are listed.
QStringList rawValues(const QList<SidebarTab> &tabs)
{
    QStringList raw;
    for (SidebarTab tab : tabs)
        raw.append(sidebarTab::rawValue(tab));
    return raw;
}

struct VisibleTabsCase {
    // Also becomes the suffix of the generated test name, so it must be unique in the suite and
    // hold only letters, digits or underscores.
    const char *name;
    QVariant stored; // invalid: never set
    QStringList expected;
};

const QStringList kNineTabs{"home", "settings", "inputSettings", "history", "glossary", "prompts",
                            "membership", "externalAPI", "lab"};
// The nine tabs less "history"; the others keep their relative order.
const QStringList kEightTabs{"home", "settings", "inputSettings", "glossary", "prompts",
                             "membership", "externalAPI", "lab"};

class VisibleTabs : public ::testing::TestWithParam<VisibleTabsCase> {};

TEST_P(VisibleTabs, FollowTheStoredRetentionLimit)
{
    // A fresh folder for each case, so "absent" really starts without a stored limit. Declared
    // before the store, it is removed only after the store is gone.
    QTemporaryDir folder;
    PreferenceStore defaults(folder.filePath(QStringLiteral("standard.json")));
    // An invalid value skips the write: "absent" tests the unset key, which must list history just
    // as a non-zero limit does.
    if (GetParam().stored.isValid())
        defaults.setValue(kRetention, GetParam().stored);
    NavigationViewModel navigation(defaults);
    EXPECT_EQ(rawValues(navigation.visibleTabs()), GetParam().expected);
}

// Only 0 removes history. 200, 100 and 7 all keep nine tabs, so the rule is "not zero" rather than
// a list of known limits.
INSTANTIATE_TEST_SUITE_P(
    Retention, VisibleTabs,
    ::testing::Values(VisibleTabsCase{"absent", QVariant(), kNineTabs}, VisibleTabsCase{"keep200", 200, kNineTabs},
                      VisibleTabsCase{"keep100", 100, kNineTabs}, VisibleTabsCase{"none", 0, kEightTabs},
                      VisibleTabsCase{"otherNonZero", 7, kNineTabs}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SidebarTabTest, RawValuesBuildOnlyTheirOwnTab)
{
    for (SidebarTab tab : sidebarTab::allCases())
        EXPECT_EQ(sidebarTab::fromRawValue(sidebarTab::rawValue(tab)), tab);
    // The round trip above would still pass if a raw string were renamed; this literal pins one of
    // them.
    EXPECT_EQ(sidebarTab::fromRawValue(QStringLiteral("prompts")), SidebarTab::prompts);
    // The title key does not follow the raw value: "prompts" is titled by "nav.ai_enhance", so one
    // cannot be built from the other.
    EXPECT_EQ(sidebarTab::titleKey(SidebarTab::prompts), QStringLiteral("nav.ai_enhance"));
    // Near misses: a different case, the empty string and a string shaped like a title key must
    // all give no tab.
    for (const QString &wrong : {QStringLiteral("Prompts"), QString(), QStringLiteral("nav.home")})
        EXPECT_FALSE(sidebarTab::fromRawValue(wrong).has_value()) << wrong.toStdString();
}

// The model, the process-wide requests and one window content's navigation, with the retention
// preference in its own store.
class MainWindowNavigationTest : public ::testing::Test {
protected:
    // Builds the object on the first call and returns the same one afterwards. Tests call it first
    // for that side effect alone. The callbacks read the fixture's members when they run, so
    // m_onboardingCompleted may change later too.
    MainWindowNavigation &windowNavigation()
    {
        if (!m_windowNavigation)
            m_windowNavigation = std::make_unique<MainWindowNavigation>(MainWindowNavigation::Dependencies{
                m_navigation, m_requests, m_defaults, [this] { return m_onboardingCompleted; },
                [this] { ++m_startHiddenCalls; }});
        return *m_windowNavigation;
    }

    QTemporaryDir m_folder;
    PreferenceStore m_defaults{m_folder.filePath(QStringLiteral("standard.json"))};
    NavigationViewModel m_navigation{m_defaults};
    MainWindowRequests m_requests;
    bool m_onboardingCompleted = true;
    int m_startHiddenCalls = 0;
    // Declared last so that it is destroyed first, while the model, requests and store it was
    // given still exist.
    std::unique_ptr<MainWindowNavigation> m_windowNavigation;
};

TEST_F(MainWindowNavigationTest, ConsumingNotificationsWithoutPendingDestinationLeaveTheSelection)
{
    windowNavigation();
    // Neither notification leads to the lab tab, so an unwanted jump would show.
    m_navigation.setSelectedTab(SidebarTab::lab);
    m_requests.post(QString::fromLatin1(MainWindowRequests::kOpenGeneralSettingsTab));
    m_requests.post(QString::fromLatin1(MainWindowRequests::kOpenDashboardTab));
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::lab);
}

// Destination and notification are mismatched on purpose: settings with the dashboard notification
// gives settings, and dashboard with the settings notification gives home.
TEST_F(MainWindowNavigationTest, PendingDestinationDecidesTheTabWhicheverNotificationArrives)
{
    windowNavigation();
    m_requests.setPendingDestination(MainWindowRequests::Destination::settings);
    m_requests.post(QString::fromLatin1(MainWindowRequests::kOpenDashboardTab));
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::settings);

    m_navigation.setSelectedTab(SidebarTab::lab);
    m_requests.setPendingDestination(MainWindowRequests::Destination::dashboard);
    m_requests.post(QString::fromLatin1(MainWindowRequests::kOpenGeneralSettingsTab));
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::home);
}

// Unlike a bare post(), which leaves the selection alone when nothing is pending, open() reaches
// home and settings without the test setting a destination.
TEST_F(MainWindowNavigationTest, OpenersSetTheDestinationOfTheTwoNotificationsWithoutATab)
{
    windowNavigation();
    m_navigation.setSelectedTab(SidebarTab::lab);
    m_requests.open(QString::fromLatin1(MainWindowRequests::kOpenDashboardTab));
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::home);
    m_requests.open(QString::fromLatin1(MainWindowRequests::kOpenGeneralSettingsTab));
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::settings);
    m_requests.open(QString::fromLatin1(MainWindowRequests::kOpenExternalAPITab));
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::externalAPI);
    EXPECT_FALSE(m_requests.pendingDestination().has_value());
}

TEST_F(MainWindowNavigationTest, NotificationFirstThenAppearanceAppliesTheRequestOnce)
{
    windowNavigation();
    m_requests.setPendingDestination(MainWindowRequests::Destination::settings);
    m_requests.post(QString::fromLatin1(MainWindowRequests::kOpenGeneralSettingsTab));
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::settings);
    // The selection moves on after the request was applied; the later appearance must not pull it
    // back to settings.
    m_navigation.setSelectedTab(SidebarTab::externalAPI);
    windowNavigation().contentAppeared();
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::externalAPI);
    EXPECT_FALSE(m_requests.pendingDestination().has_value());
}

TEST_F(MainWindowNavigationTest, AppearanceFirstThenNotificationAppliesTheRequestOnce)
{
    windowNavigation();
    m_requests.setPendingDestination(MainWindowRequests::Destination::settings);
    windowNavigation().contentAppeared();
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::settings);
    // The same check in the other order: the appearance used up the destination, so the late
    // notification finds none.
    m_navigation.setSelectedTab(SidebarTab::externalAPI);
    m_requests.post(QString::fromLatin1(MainWindowRequests::kOpenGeneralSettingsTab));
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::externalAPI);
}

TEST_F(MainWindowNavigationTest, BeforeOnboardingCompletesTheRequestStaysPending)
{
    m_onboardingCompleted = false;
    windowNavigation();
    m_requests.setPendingDestination(MainWindowRequests::Destination::settings);
    m_requests.post(QString::fromLatin1(MainWindowRequests::kOpenGeneralSettingsTab));
    windowNavigation().contentAppeared();
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::home);
    // Neither the notification nor the appearance may use up the destination while onboarding is
    // unfinished, or the request would be lost.
    EXPECT_EQ(m_requests.pendingDestination(), MainWindowRequests::Destination::settings);
    EXPECT_EQ(m_startHiddenCalls, 0);
}

TEST_F(MainWindowNavigationTest, DirectTabNotifications)
{
    windowNavigation();
    // These notifications name their tab themselves and need no pending destination. Each expects
    // a different tab from the one before, so every step needs a real move.
    const QList<std::pair<const char *, SidebarTab>> cases{
        {MainWindowRequests::kOpenInputSettingsTab, SidebarTab::inputSettings},
        {MainWindowRequests::kOpenMembershipTab, SidebarTab::membership},
        {MainWindowRequests::kOpenExternalAPITab, SidebarTab::externalAPI},
        {MainWindowRequests::kOpenHistoryTab, SidebarTab::history},
    };
    for (const auto &[name, tab] : cases) {
        m_requests.post(QString::fromLatin1(name));
        EXPECT_EQ(m_navigation.selectedTab(), tab) << name;
    }
    // Without history the history request changes nothing.
    m_navigation.setSelectedTab(SidebarTab::lab);
    m_defaults.setValue(kRetention, 0);
    m_requests.post(QString::fromLatin1(MainWindowRequests::kOpenHistoryTab));
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::lab);
}

TEST_F(MainWindowNavigationTest, DroppingHistoryMovesItsSelectionHomeAndAnnouncesIt)
{
    windowNavigation();
    m_navigation.setSelectedTab(SidebarTab::history);
    // Created after history is selected, so that selection's own signal is not counted.
    QSignalSpy changes(&m_navigation, &NavigationViewModel::changed);
    m_defaults.setValue(kRetention, 0);
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::home);
    EXPECT_GE(changes.count(), 2); // the announcement for the sidebar, then the new selection

    // A listed selection stays, and ensureSelectionVisible announces nothing for it.
    m_navigation.setSelectedTab(SidebarTab::lab);
    // Drops the signals from selecting lab, so the count below belongs to ensureSelectionVisible
    // alone.
    changes.clear();
    m_navigation.ensureSelectionVisible();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(m_navigation.selectedTab(), SidebarTab::lab);
}

// The flag works once: the first appearance clears it and leaves the count at 0, the second raises
// the count to 1.
TEST_F(MainWindowNavigationTest, TheSkipFlagSparesOneAppearanceFromStartHidden)
{
    windowNavigation();
    m_requests.setSkipNextStartHidden(true);
    windowNavigation().contentAppeared();
    EXPECT_EQ(m_startHiddenCalls, 0);
    EXPECT_FALSE(m_requests.skipNextStartHidden());
    windowNavigation().contentAppeared();
    EXPECT_EQ(m_startHiddenCalls, 1);
}

} // namespace
