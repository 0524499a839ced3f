#pragma once

#include "screens/main/AITranslationSection.h"
#include "screens/main/InputSetupScreen.h"
#include "screens/main/LabScreen.h"
#include "screens/main/SettingsScreen.h"
#include "screens/main/SidebarTab.h"

namespace talvenor {

// The services the settings pages edit, and the pages made over them: the Input, Settings and
// Labs tabs, and the translate command's card that the AI enhancement tab places among its own.
// Other tabs are not made here.
struct SettingsPages {
    InputSetupScreen::Dependencies input;
    SettingsScreen::Dependencies general;
    LabScreen::Dependencies lab;
    AITranslationSection::Dependencies translation;

    // A new page for `tab`; null for a tab that is not a settings page.
    QWidget *make(SidebarTab tab) const;
    QWidget *makeTranslationSection() const;
};

} // namespace talvenor
