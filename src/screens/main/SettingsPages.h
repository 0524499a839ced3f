#pragma once

#include "screens/main/InputSetupScreen.h"
#include "screens/main/LabScreen.h"
#include "screens/main/SettingsScreen.h"
#include "screens/main/SidebarTab.h"

namespace talvenor {

// The services the settings pages edit, and the pages made over them: the Input, Settings and
// Labs tabs. Other tabs are not made here.
struct SettingsPages {
    InputSetupScreen::Dependencies input;
    SettingsScreen::Dependencies general;
    LabScreen::Dependencies lab;

    // A new page for `tab`; null for a tab that is not a settings page.
    QWidget *make(SidebarTab tab) const;
};

} // namespace talvenor
