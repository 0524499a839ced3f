/*
 * Turns tab requests into a selection on the navigation model. Requests arrive by signal from the
 * shared request object, while the content's appearance is reported by a direct call; both paths
 * can take the one pending destination, and whichever runs first clears it. A change of the
 * retention key in the watched store comes in separately and rechecks the selection.
 */
#include "screens/main/MainWindowNavigation.h"

#include "platform/PreferenceStore.h"
#include "screens/main/MainPreferenceKeys.h"
#include "screens/main/MainWindowRequests.h"
#include "screens/main/NavigationViewModel.h"

namespace talvenor {

MainWindowNavigation::MainWindowNavigation(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    connect(&m_dependencies.requests, &MainWindowRequests::tabRequested, this, &MainWindowNavigation::handleTabRequest);
    connect(&m_dependencies.defaults, &PreferenceStore::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(mainkeys::kHistoryRetentionPolicy))
            handleRetentionChanged();
    });
}

void MainWindowNavigation::consumePendingDestination()
{
    // Leaving before the take keeps the request stored, so it can still be honoured once
    // onboarding is complete.
    if (!m_dependencies.isOnboardingCompleted())
        return;
    const std::optional<MainWindowRequests::Destination> destination = m_dependencies.requests.takePendingDestination();
    if (!destination)
        return;
    m_dependencies.navigation.setSelectedTab(*destination == MainWindowRequests::Destination::dashboard
                                                 ? SidebarTab::home
                                                 : SidebarTab::settings);
}

void MainWindowNavigation::handleTabRequest(const QString &name)
{
    NavigationViewModel &navigation = m_dependencies.navigation;
    if (name == QLatin1String(MainWindowRequests::kOpenGeneralSettingsTab)
        || name == QLatin1String(MainWindowRequests::kOpenDashboardTab)) {
        // These two names select nothing themselves: with no destination stored, or one already
        // taken, the selection stays as it is.
        consumePendingDestination();
    } else if (name == QLatin1String(MainWindowRequests::kOpenHistoryTab)) {
        // The history tab is not always listed; a request for it is then dropped, so the selection
        // never lands on an unlisted tab.
        if (navigation.visibleTabs().contains(SidebarTab::history))
            navigation.setSelectedTab(SidebarTab::history);
    } else if (name == QLatin1String(MainWindowRequests::kOpenInputSettingsTab)) {
        navigation.setSelectedTab(SidebarTab::inputSettings);
    } else if (name == QLatin1String(MainWindowRequests::kOpenMembershipTab)) {
        navigation.setSelectedTab(SidebarTab::membership);
    } else if (name == QLatin1String(MainWindowRequests::kOpenExternalAPITab)) {
        navigation.setSelectedTab(SidebarTab::externalAPI);
    }
}

void MainWindowNavigation::contentAppeared()
{
    consumePendingDestination();
    MainWindowRequests &requests = m_dependencies.requests;
    // Good for one appearance: the flag is cleared here, and the next appearance may hide the
    // window again.
    if (requests.skipNextStartHidden()) {
        requests.setSkipNextStartHidden(false);
        return;
    }
    if (m_dependencies.isOnboardingCompleted() && m_dependencies.applyStartHidden)
        m_dependencies.applyStartHidden();
}

void MainWindowNavigation::handleRetentionChanged()
{
    m_dependencies.navigation.announceChange();
    m_dependencies.navigation.ensureSelectionVisible();
}

} // namespace talvenor
