#include "theme_editor/document/ThemeDisplayName.h"

#include "core/LanguageManager.h"
#include "theme/ThemeStore.h"

namespace talvenor {

namespace {

constexpr auto kDefaultThemeName = "Default Theme";

} // namespace

QString themeDisplayName(const ThemeDefinition &definition)
{
    if (definition.id == QLatin1String(ThemeStore::kDefaultThemeId) && definition.name == QLatin1String(kDefaultThemeName)) {
        const QString shown = localizedString(QStringLiteral("theme.default_name"));
        if (shown != QLatin1String("theme.default_name"))
            return shown;
    }
    return definition.name;
}

} // namespace talvenor
