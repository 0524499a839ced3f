#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace talvenor {

// One installed application, from its desktop entry. `bundleId` is what the text insertion
// records for a focused window of the application (its window class): the entry's
// StartupWMClass; else the window class of a running window that is the desktop-file id (without
// ".desktop") in other letter case; else that id itself. Equal when the ids are equal.
struct InstalledApp {
    QString id; // the same as bundleId
    QString name;
    QString bundleId;
    QUrl url; // the desktop entry file
    bool isRunning = false;

    friend bool operator==(const InstalledApp &a, const InstalledApp &b) { return a.bundleId == b.bundleId; }
};

inline size_t qHash(const InstalledApp &app, size_t seed = 0)
{
    return qHash(app.bundleId, seed);
}

// Lists the applications installed for this user from the desktop entries of the XDG data
// folders, with whether each was running when the scan began, so that history rows can show
// where a dictation was made. Entries are only read: no Exec line is run. Each owner has its own
// scanner and list. Main thread; the folder walk runs on the thread pool.
class InstalledAppScanner : public QObject {
    Q_OBJECT
public:
    // A desktop entry file larger than this is no application's entry and is not read.
    static constexpr qint64 kMaxDesktopEntryBytes = 256 * 1024;

    struct Dependencies {
        // The "applications" folders, most important first.
        std::function<QStringList()> applicationFolders = &InstalledAppScanner::xdgApplicationFolders;
        // The window classes of the running applications; read once per scan, on the main thread.
        std::function<QStringList()> runningWindowClasses;
        // The POSIX locale whose localised names are preferred.
        QString localeName;
    };

    explicit InstalledAppScanner(Dependencies dependencies, QObject *parent = nullptr);
    ~InstalledAppScanner() override;

    const QList<InstalledApp> &apps() const { return m_apps; }
    bool isScanning() const { return m_isScanning; }

    // Starts a scan unless one is running (then nothing happens); the list arrives in apps().
    void scan();

    // The blocking scan: each folder's direct "*.desktop" entries in listing order, the first
    // entry of an id winning (a hidden one hides the id); running applications first, each group
    // by name, case-insensitive and locale-aware, ties in discovery order. A window class names a
    // running application in any letter case ("Gedit" runs gedit). Never fails.
    static QList<InstalledApp> scanInstalledApps(const QStringList &folders, const QStringList &runningWindowClasses,
                                                 const QString &localeName);
    // By exact id first; else the one application whose id is the text in other letter case;
    // else the one application whose name is the text in any letter case.
    static std::optional<InstalledApp> findApp(const std::optional<QString> &identifier, const QList<InstalledApp> &apps);

    // $XDG_DATA_HOME/applications (default ~/.local/share), then each $XDG_DATA_DIRS/applications
    // (default /usr/local/share:/usr/share).
    static QStringList xdgApplicationFolders();

Q_SIGNALS:
    void appsChanged();
    void isScanningChanged();

private:
    Dependencies m_dependencies;
    QList<InstalledApp> m_apps;
    bool m_isScanning = false;
    QFutureWatcher<QList<InstalledApp>> m_watcher;
};

} // namespace talvenor
