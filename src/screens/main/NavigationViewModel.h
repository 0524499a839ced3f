#pragma once

#include "screens/main/SidebarTab.h"

#include <QObject>

namespace talvenor {

class PreferenceStore;

// The main window's selected tab and the list of tabs the sidebar shows. The list is evaluated
// afresh on every read from the stored history retention limit: with no history kept, the
// history tab is not listed. Main thread.
class NavigationViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultHistoryRetentionLimit = 100;

    // `defaults` is the store that holds the history retention preference.
    explicit NavigationViewModel(PreferenceStore &defaults, QObject *parent = nullptr);

    SidebarTab selectedTab() const { return m_selectedTab; }
    // Announces the change (even to the tab already selected, as any assignment does).
    void setSelectedTab(SidebarTab tab);

    int historyRetentionPolicyRaw() const;
    QList<SidebarTab> visibleTabs() const;
    // Moves the selection home when its tab is no longer listed; otherwise changes nothing.
    void ensureSelectionVisible();
    // Tells observers to read the model again (the retention preference changed underneath).
    void announceChange();

Q_SIGNALS:
    // Before every change of the model's state, and when announced on its behalf.
    void changed();

private:
    PreferenceStore &m_defaults;
    SidebarTab m_selectedTab = SidebarTab::home;
};

} // namespace talvenor
