/*
 * Builds the list of installed applications from desktop entry files and looks applications up in
 * it. scan() gathers its inputs on the calling thread, then a pool thread runs the static
 * scanInstalledApps on them. The future watcher brings the finished list back to the scanner,
 * which stores it and signals. m_isScanning spans that whole trip and keeps a second scan from
 * starting. findApp works on whatever list it is given and needs no scanner.
 */
#include "prompts/InstalledAppScanner.h"

#include "prompts/DesktopEntry.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace talvenor {

namespace {

constexpr auto kDesktopSuffix = ".desktop";

std::optional<DesktopEntry> readDesktopEntry(const QString &path, const QString &localeName)
{
    const QFileInfo info(path);
    // Not a pipe or a device (a read would never end), nor something absurdly large.
    if (!info.isFile() || info.size() > InstalledAppScanner::kMaxDesktopEntryBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The read is capped as well, so a file that grew after the size check still cannot exceed the
    // limit.
    return DesktopEntry::parse(file.read(InstalledAppScanner::kMaxDesktopEntryBytes), localeName);
}

} // namespace

InstalledAppScanner::InstalledAppScanner(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // Both members are set before either signal goes out, so a slot sees the new list with the
    // scan already over and may call scan() again.
    connect(&m_watcher, &QFutureWatcher<QList<InstalledApp>>::finished, this, [this] {
        m_apps = m_watcher.result();
        m_isScanning = false;
        Q_EMIT appsChanged();
        Q_EMIT isScanningChanged();
    });
}

// A scan still running finishes on its own: it holds copies of everything it reads.
InstalledAppScanner::~InstalledAppScanner() = default;

void InstalledAppScanner::scan()
{
    // The flag is a plain bool without a lock, which works because it is read and written on the
    // scanner's own thread.
    if (m_isScanning)
        return;
    m_isScanning = true;
    Q_EMIT isScanningChanged();
    const QStringList running =
        m_dependencies.runningWindowClasses ? m_dependencies.runningWindowClasses() : QStringList();
    // QtConcurrent::run copies its arguments and the function is static, so the worker never
    // touches this object. Both callbacks have already been called by then, on the calling thread.
    // Without a runningWindowClasses callback, no application counts as running.
    m_watcher.setFuture(QtConcurrent::run(&InstalledAppScanner::scanInstalledApps,
                                          m_dependencies.applicationFolders(), running, m_dependencies.localeName));
}

QList<InstalledApp> InstalledAppScanner::scanInstalledApps(const QStringList &folders,
                                                           const QStringList &runningWindowClasses,
                                                           const QString &localeName)
{
    // A window class is often the capitalised form of the entry's id ("Gedit" for "gedit").
    QHash<QString, QString> runningByFoldedClass;
    // Keys are case-folded and values keep the original spelling. If both "Gedit" and "gedit" are
    // running, the later one in the list replaces the earlier.
    for (const QString &windowClass : runningWindowClasses)
        runningByFoldedClass.insert(windowClass.toCaseFolded(), windowClass);
    QList<InstalledApp> apps;
    QSet<QString> takenIds; // desktop-file ids: a user's entry shadows the system's
    QSet<QString> takenBundleIds;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        // QDir::System also lists special files such as pipes; readDesktopEntry turns them away. A
        // folder that does not exist gives an empty list.
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
        for (const QString &fileName : names) {
            if (!fileName.endsWith(QLatin1String(kDesktopSuffix)) || takenIds.contains(fileName))
                continue;
            const std::optional<DesktopEntry> entry = readDesktopEntry(dir.filePath(fileName), localeName);
            if (!entry)
                continue;
            // The id is taken after a successful parse but before the hidden and type checks. A
            // user's unreadable entry therefore lets the system's entry of the same name through,
            // while a hidden one blocks it.
            takenIds.insert(fileName);
            if (entry->hidden || entry->type != QLatin1String("Application"))
                continue;
            const QString desktopId = fileName.chopped(qsizetype(qstrlen(kDesktopSuffix)));
            // For "gedit.desktop" without a StartupWMClass, a running "Gedit" gives the id
            // "Gedit"; if nothing matching runs, the id is "gedit".
            const QString bundleId = entry->startupWMClass.value_or(
                runningByFoldedClass.value(desktopId.toCaseFolded(), desktopId));
            // Differently named files can share one StartupWMClass. The first one found is listed,
            // which keeps bundleId unique in the result.
            if (takenBundleIds.contains(bundleId))
                continue;
            takenBundleIds.insert(bundleId);
            InstalledApp app;
            app.id = bundleId;
            app.bundleId = bundleId;
            app.name = entry->name.value_or(desktopId);
            app.url = QUrl::fromLocalFile(dir.filePath(fileName));
            // This looks up the final bundleId, so an entry with a StartupWMClass is matched by
            // that class and not by its file name.
            app.isRunning = runningByFoldedClass.contains(bundleId.toCaseFolded());
            apps.append(app);
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort must be stable so that equal names stay in folder order.
    std::stable_sort(apps.begin(), apps.end(), [&collator](const InstalledApp &a, const InstalledApp &b) {
        if (a.isRunning != b.isRunning)
            return a.isRunning;
        return collator.compare(a.name, b.name) < 0;
    });
    return apps;
}

// Tries three matches from strictest to loosest. The two loose ones demand a single hit, so an
// ambiguous text gives no application rather than an arbitrary one.
std::optional<InstalledApp> InstalledAppScanner::findApp(const std::optional<QString> &identifier,
                                                         const QList<InstalledApp> &apps)
{
    if (!identifier || identifier->isEmpty())
        return std::nullopt;
    for (const InstalledApp &app : apps) {
        if (app.bundleId == *identifier)
            return app;
    }
    // A second hit ends the search with none. With the ids "Gedit" and "gedit" in the list,
    // "GEDIT" matches both, so the search moves on to names.
    const auto onlyOne = [&apps](const auto &matches) -> std::optional<InstalledApp> {
        std::optional<InstalledApp> match;
        for (const InstalledApp &app : apps) {
            if (!matches(app))
                continue;
            if (match)
                return std::nullopt;
            match = app;
        }
        return match;
    };
    // A window class recorded while the application was not running when the list was made.
    if (auto byId = onlyOne([&](const InstalledApp &app) {
            return app.bundleId.compare(*identifier, Qt::CaseInsensitive) == 0;
        }))
        return byId;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Reached both when no id matched and when several did.
    return onlyOne([&](const InstalledApp &app) { return collator.compare(app.name, *identifier) == 0; });
}

QStringList InstalledAppScanner::xdgApplicationFolders()
{
    // An unset variable and an empty one both read as empty here, so either gets the default.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    // The user's folder must come first, because the scan lets the earliest entry of an id win.
    QStringList folders{QDir(dataHome).filePath(QStringLiteral("applications"))};
    // Empty parts are dropped: "/a::/b" gives "/a/applications" and "/b/applications".
    for (const QString &dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        folders.append(QDir(dir).filePath(QStringLiteral("applications")));
    return folders;
}

} // namespace talvenor
