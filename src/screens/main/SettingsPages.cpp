/*
 * Creates a new page on each call from the stored dependencies and passes it no parent, so the
 * caller must take ownership.
 */
#include "screens/main/SettingsPages.h"

namespace talvenor {

QWidget *SettingsPages::make(SidebarTab tab) const
{
    switch (tab) {
    case SidebarTab::inputSettings:
        return new InputSetupScreen(input);
    case SidebarTab::settings:
        return new SettingsScreen(general);
    case SidebarTab::lab:
        return new LabScreen(lab);
    // Callers must handle null.
    default:
        return nullptr;
    }
}

QWidget *SettingsPages::makeTranslationSection() const
{
    return new AITranslationSection(translation);
}

} // namespace talvenor
