#include "theme_editor/document/ThemeDisplayName.h"

#include "core/LanguageManager.h"
#include "theme/ThemeStore.h"

#include <array>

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

QString shippedNameKey(const QString &id)
{
    return id == QLatin1String(ThemeStore::kDefaultThemeId) ? QStringLiteral("theme.default_name")
                                                            : QStringLiteral("theme.shipped_name.") + id;
}

} // namespace

QString themeDisplayName(const ThemeDefinition &definition)
{
    for (const ShippedTheme &shipped : kShippedThemes) {
        if (definition.id != QLatin1String(shipped.id) || definition.name != QLatin1String(shipped.name))
            continue;
        const QString key = shippedNameKey(definition.id);
        const QString shown = localizedString(key);
        if (shown != key)
            return shown;
    }
    return definition.name;
}

} // namespace talvenor
