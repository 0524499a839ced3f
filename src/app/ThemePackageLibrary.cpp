#include "app/ThemePackageLibrary.h"

#include "core/LanguageManager.h"
#include "theme/ThemeError.h"
#include "theme/ThemePackage.h"
#include "theme/ThemeStore.h"


namespace talvenor {

ThemePackageRecord UnavailableThemePackageLibrary::read(const QUrl &)
{
    throw ThemeImportError(localizedString(QStringLiteral("theme.import.unavailable")));
}

ThemePackageRecord UnavailableThemePackageLibrary::install(const QUrl &, const ThemePackageRecord &, bool)
{
    throw ThemeImportError(localizedString(QStringLiteral("theme.import.unavailable")));
}

namespace {

ThemeRecord readThemePackage(const QUrl &package)
{
    try {
        return themePackage::read(package.toLocalFile());
    } catch (const ThemeError &error) {
        throw ThemeImportError(error.message());
    }
}

ThemePackageRecord packageRecordOf(const ThemeRecord &record)
{
    return {record.id(), record.definition.name, record.definition.version};
}

} // namespace

ThemePackageRecord StoreThemePackageLibrary::read(const QUrl &package)
{
    return packageRecordOf(readThemePackage(package));
}

bool StoreThemePackageLibrary::containsTheme(const QString &themeID) const
{
    const QList<ThemeRecord> &themes = m_store.themes();
    return std::any_of(themes.begin(), themes.end(), [&themeID](const ThemeRecord &record) { return record.id() == themeID; });
}

ThemePackageRecord StoreThemePackageLibrary::install(const QUrl &package, const ThemePackageRecord &record, bool replacing)
{
    const ThemeRecord full = readThemePackage(package);
    // The caller asked about the package it read first; a file changed since then is refused.
    if (full.id() != record.themeID)
        throw ThemeImportError(QStringLiteral("Theme package changed while it was being imported."));
    try {
        return packageRecordOf(m_store.installTheme(full, replacing));
    } catch (const ThemeError &error) {
        throw ThemeImportError(error.message());
    }
}

void StoreThemePackageLibrary::reload()
{
    m_store.reload();
}

} // namespace talvenor
