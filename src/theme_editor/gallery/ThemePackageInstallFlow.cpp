#include "theme_editor/gallery/ThemePackageInstallFlow.h"

#include "core/LanguageManager.h"
#include "theme/ThemeError.h"
#include "theme/ThemePackage.h"
#include "theme/ThemeStore.h"
#include "theme/ThemeValidationError.h"
#include "theme_editor/ThemeDialogs.h"

#include <algorithm>

namespace talvenor {

namespace themePackageInstall {

ThemeRecord readPackage(const QString &filePath)
{
    return themePackage::read(filePath);
}

std::optional<QString> installFromFile(const QString &filePath, ThemeStore &store, AlertPresenter &alerts)
{
    try {
        const ThemeRecord record = readPackage(filePath);
        if (record.id() == QLatin1String(ThemeStore::kDefaultThemeId))
            throw ThemeValidationError(QStringLiteral("Default Theme cannot be replaced."));
        const QList<ThemeRecord> &themes = store.themes();
        const bool isReplacing = std::any_of(themes.begin(), themes.end(),
                                             [&record](const ThemeRecord &entry) { return entry.id() == record.id(); });
        if (isReplacing
            && !alerts.confirm(localizedString(QStringLiteral("theme.replace.title")),
                               record.definition.name + QStringLiteral("  ") + record.definition.version,
                               localizedString(QStringLiteral("theme.replace.action")),
                               localizedString(QStringLiteral("common.cancel"))))
            return std::nullopt;
        // The record the question named is the one installed: the file may have changed since.
        return store.installTheme(record, isReplacing).id();
    } catch (const ThemeError &error) {
        alerts.showError(error.message());
    }
    return std::nullopt;
}

} // namespace themePackageInstall

} // namespace talvenor
