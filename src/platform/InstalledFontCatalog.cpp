/*
 * Folders are compared as cleaned path text without looking at the disk, so links are not
 * resolved.
 */
#include "platform/InstalledFontCatalog.h"

#include <QDir>

namespace talvenor {

QStringList InstalledFontCatalog::userFontFolders()
{
    const QString home = QDir::homePath();
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // As XDG prescribes, a relative or empty value is ignored.
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = home + QStringLiteral("/.local/share");
    return {QDir::cleanPath(dataHome + QStringLiteral("/fonts")), QDir::cleanPath(home + QStringLiteral("/.fonts"))};
}

bool InstalledFontCatalog::isInsideAny(const QString &path, const QStringList &folders)
{
    const QString cleaned = QDir::cleanPath(path);
    for (const QString &folder : folders) {
        // The added slash keeps "/home/a/.fonts-old/x.ttf" from matching "/home/a/.fonts". The
        // folders must already be clean, as userFontFolders returns them; the folder itself does
        // not count as inside.
        if (cleaned.startsWith(folder + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace talvenor
