/*
 * Decides which name a theme is shown under and sorts records by that name. A theme counts as
 * shipped when both its id and its name match the table, and its name is then looked up as a
 * localised text. Sorting uses the same lookup, so the order agrees with what the user reads, and
 * collates by the interface language.
 */
#include "theme_editor/document/ThemeDisplayName.h"

#include "core/LanguageManager.h"
#include "theme/ThemeStore.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <array>
#include <vector>

namespace talvenor {

namespace {

// The themes the program ships, by id, with the English name their packages fix.
struct ShippedTheme {
    const char *id;
    const char *name;
};
constexpr std::array<ShippedTheme, 5> kShippedThemes{{{ThemeStore::kDefaultThemeId, "Default Theme"},
                                                     {"cinder", "Cinder"},
                                                     {"fern", "Fern"},
                                                     {"frost", "Frost"},
                                                     {"graphite", "Graphite"}}};

// The default theme has a key of its own; for the others the id completes the key, so "fern" gives
// "theme.shipped_name.fern".
QString shippedNameKey(const QString &id)
{
    return id == QLatin1String(ThemeStore::kDefaultThemeId) ? QStringLiteral("theme.default_name")
                                                            : QStringLiteral("theme.shipped_name.") + id;
}

// The collation of the language whose texts localizedString() answers with; English without a
// language manager, when the names shown are the written ones.
QCollator interfaceCollator()
{
    const LanguageManager *manager = LanguageManager::shared();
    const AppLanguage language = manager ? manager->currentLanguage() : AppLanguage::en;
    QCollator collator(language == AppLanguage::zhHans
                           ? QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China)
                           : QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

QString themeDisplayName(const ThemeDefinition &definition)
{
    for (const ShippedTheme &shipped : kShippedThemes) {
        // Both must match: a copy of "fern" renamed to "My Fern" keeps the name its user wrote.
        if (definition.id != QLatin1String(shipped.id) || definition.name != QLatin1String(shipped.name))
            continue;
        const QString key = shippedNameKey(definition.id);
        const QString shown = localizedString(key);
        // Getting the key back means there is no text for it; the written name is used instead of
        // showing a raw key.
        if (shown != key)
            return shown;
    }
    return definition.name;
}

QList<ThemeRecord> inDisplayOrder(QList<ThemeRecord> records)
{
    // Sorting small entries works out each shown name once, not at each comparison, and leaves the
    // records in place, since the comparator reads their ids by index.
    struct Entry {
        QString shownName;
        qsizetype index;
    };
    const QList<ThemeRecord> &unordered = records;
    std::vector<Entry> entries;
    entries.reserve(unordered.size());
    for (qsizetype index = 0; index < unordered.size(); ++index)
        entries.push_back({.shownName = themeDisplayName(unordered[index].definition), .index = index});
    const QCollator collator = interfaceCollator();
    // Stable, so records that compare equal by both name and id keep the order they came in.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (const int byName = collator.compare(a.shownName, b.shownName); byName != 0)
            return byName < 0;
        return collator.compare(unordered[a.index].id(), unordered[b.index].id()) < 0;
    });
    QList<ThemeRecord> ordered;
    ordered.reserve(records.size());
    // Moving starts after the sort has finished. With "Theme 10" at 0 and "Theme 2" at 1 the
    // entries now read 1, 0, so records[1] is taken first.
    for (const Entry &entry : entries)
        ordered.append(std::move(records[entry.index]));
    return ordered;
}

} // namespace talvenor
