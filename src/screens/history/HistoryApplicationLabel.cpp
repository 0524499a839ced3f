/*
 * Looks up a recording's application among the installed ones and reads its icon from the desktop
 * entry file. A found application keeps its name even when no icon can be read, since every
 * failure there ends in a null icon.
 */
#include "screens/history/HistoryApplicationLabel.h"

#include <QFile>
#include <QFileInfo>

namespace talvenor {

HistoryApplicationLabel HistoryApplicationLabel::resolve(const std::optional<QString> &sourceApp,
                                                         const QList<InstalledApp> &apps)
{
    const std::optional<InstalledApp> app = InstalledAppScanner::findApp(sourceApp, apps);
    if (!app)
        return {};
    return {app->name, desktopEntryIcon(app->url.toLocalFile())};
}

QIcon HistoryApplicationLabel::desktopEntryIcon(const QString &desktopEntryPath)
{
    const QFileInfo info(desktopEntryPath);
    // Checked before opening, so neither a directory nor an oversized file is read.
    if (!info.isFile() || info.size() > InstalledAppScanner::kMaxDesktopEntryBytes)
        return {};
    QFile file(desktopEntryPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as those for actions, can have an Icon key of their own; only the
            // main group counts.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || !line.startsWith(QLatin1String("Icon")))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The whole key must match, so a localized "Icon[de]=" is passed over.
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("Icon"))
            continue;
        const QString value = line.mid(equals + 1).trimmed();
        if (value.isEmpty())
            return {};
        if (QFileInfo(value).isAbsolute())
            return QFileInfo(value).isFile() ? QIcon(value) : QIcon();
        return QIcon::fromTheme(value);
    }
    return {};
}

} // namespace talvenor
