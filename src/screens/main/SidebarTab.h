#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace talvenor {

// The tabs of the main window's sidebar, in declaration order. The raw value is the case name.
enum class SidebarTab { home, inputSettings, history, glossary, prompts, settings, membership, externalAPI, lab };

namespace sidebarTab {

const QList<SidebarTab> &allCases();
QString rawValue(SidebarTab tab);
// Exactly one of the nine raw values; anything else is no tab.
std::optional<SidebarTab> fromRawValue(const QString &raw);
QString titleKey(SidebarTab tab);
// The tab title in the interface language.
QString title(SidebarTab tab);
// The symbol the tab stands for, by its system-symbol name ("powermeter", "mic", ...).
QString symbolName(SidebarTab tab);
// A desktop icon-theme name that draws the same idea as the symbol.
QString themeIconName(SidebarTab tab);

} // namespace sidebarTab
} // namespace talvenor
