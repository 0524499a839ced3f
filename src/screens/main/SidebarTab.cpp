/*
 * Maps each sidebar tab to its fixed texts: the raw value, the title's localisation key, and the
 * symbol and icon-theme names. One constant table holds them all; the lookups index it by the
 * enum's value, while the way back from a raw value searches it row by row. Only the title goes
 * through localisation, at each call.
 */
#include "screens/main/SidebarTab.h"

#include "core/LanguageManager.h"

#include <array>

namespace talvenor::sidebarTab {

namespace {

struct Entry {
    SidebarTab tab;
    const char *raw;
    const char *titleKey;
    const char *symbol;
    const char *themeIcon;
};

// Rows stand in the enum's declaration order because entry() uses the enum value as the index:
// history is 2 and so reads the third row. A new tab goes at the same place in both, and the
// array's size grows with it.
constexpr std::array<Entry, 9> kTable{{
    {SidebarTab::home, "home", "nav.home", "powermeter", "utilities-system-monitor"},
    {SidebarTab::inputSettings, "inputSettings", "nav.input_settings", "mic", "audio-input-microphone"},
    {SidebarTab::history, "history", "nav.history", "clock.arrow.circlepath", "document-open-recent"},
    {SidebarTab::glossary, "glossary", "nav.glossary", "text.book.closed", "accessories-dictionary"},
    {SidebarTab::prompts, "prompts", "nav.ai_enhance", "text.quote", "format-text-bold"},
    {SidebarTab::settings, "settings", "nav.settings", "gearshape", "preferences-system"},
    {SidebarTab::membership, "membership", "nav.membership", "star", "starred"},
    {SidebarTab::externalAPI, "externalAPI", "nav.external_api", "network", "network-workgroup"},
    {SidebarTab::lab, "lab", "nav.lab", "flask", "applications-science"},
}};

const Entry &entry(SidebarTab tab)
{
    return kTable[size_t(tab)];
}

} // namespace

const QList<SidebarTab> &allCases()
{
    static const QList<SidebarTab> cases = [] {
        QList<SidebarTab> list;
        for (const Entry &e : kTable)
            list.append(e.tab);
        return list;
    }();
    return cases;
}

QString rawValue(SidebarTab tab)
{
    return QString::fromLatin1(entry(tab).raw);
}

std::optional<SidebarTab> fromRawValue(const QString &raw)
{
    // The comparison is exact and case-sensitive, so "Home" or an empty text finds no row.
    for (const Entry &e : kTable) {
        if (raw == QLatin1String(e.raw))
            return e.tab;
    }
    return std::nullopt;
}

QString titleKey(SidebarTab tab)
{
    return QString::fromLatin1(entry(tab).titleKey);
}

QString title(SidebarTab tab)
{
    return localizedString(titleKey(tab));
}

QString symbolName(SidebarTab tab)
{
    return QString::fromLatin1(entry(tab).symbol);
}

QString themeIconName(SidebarTab tab)
{
    return QString::fromLatin1(entry(tab).themeIcon);
}

} // namespace talvenor::sidebarTab
