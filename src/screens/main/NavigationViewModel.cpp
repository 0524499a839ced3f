/*
 * Holds which tab is selected and works out which tabs are listed. The list is not cached:
 * visibleTabs() reads the retention preference on each call, so after that preference changes,
 * ensureSelectionVisible() must run to move the selection off a tab that has dropped out.
 */
#include "screens/main/NavigationViewModel.h"

#include "platform/PreferenceStore.h"
#include "screens/main/MainPreferenceKeys.h"

namespace talvenor {

NavigationViewModel::NavigationViewModel(PreferenceStore &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

void NavigationViewModel::setSelectedTab(SidebarTab tab)
{
    m_selectedTab = tab;
    Q_EMIT changed();
}

int NavigationViewModel::historyRetentionPolicyRaw() const
{
    // A missing value, or one that does not convert to an integer, gives the default of 100; a
    // stored 0 is kept.
    const QVariant stored = m_defaults.value(QString::fromLatin1(mainkeys::kHistoryRetentionPolicy));
    bool isInteger = false;
    const int value = stored.toInt(&isInteger);
    return stored.isValid() && isInteger ? value : kDefaultHistoryRetentionLimit;
}

QList<SidebarTab> NavigationViewModel::visibleTabs() const
{
    QList<SidebarTab> tabs{SidebarTab::home, SidebarTab::settings, SidebarTab::inputSettings, SidebarTab::glossary,
                           SidebarTab::prompts};
    // Index 3 puts history between inputSettings and glossary.
    if (historyRetentionPolicyRaw() != 0)
        tabs.insert(3, SidebarTab::history);
    tabs.append({SidebarTab::membership, SidebarTab::externalAPI, SidebarTab::lab});
    return tabs;
}

void NavigationViewModel::ensureSelectionVisible()
{
    if (visibleTabs().contains(m_selectedTab))
        return;
    setSelectedTab(SidebarTab::home);
}

void NavigationViewModel::announceChange()
{
    Q_EMIT changed();
}

} // namespace talvenor
