#pragma once

#include <QString>

namespace talvenor {

// Where the program keeps its files. The application's own folders are named by its bundle
// identifier under the XDG base folders; the roots can be injected for tests.
class AppPaths {
public:
    struct Roots {
        QString dataHome;    // XDG_DATA_HOME: the user's application-support root
        QString cacheHome;   // XDG_CACHE_HOME: the user's caches folder
        QString configHome;  // XDG_CONFIG_HOME
        QString runtimeDir;  // XDG_RUNTIME_DIR (may be empty)
        QString tempDir;     // the system's temporary folder (TMPDIR, else /tmp; may be empty)
    };

    AppPaths(Roots roots, QString bundleIdentifier);
    // The XDG folders of the current environment.
    static AppPaths fromEnvironment(const QString &bundleIdentifier);

    const Roots &roots() const { return m_roots; }
    QString bundleIdentifier() const { return m_bundleIdentifier; }

    QString applicationSupportDirectory() const { return m_roots.dataHome; }
    QString applicationDataDirectory() const;   // <dataHome>/<bundle identifier>
    QString userCachesDirectory() const { return m_roots.cacheHome; }
    QString applicationCachesDirectory() const; // <cacheHome>/<bundle identifier>
    QString preferencesDirectory() const;       // <configHome>/Talvenor
    QString runtimeDirectory() const { return m_roots.runtimeDir; }
    // Where both builds keep their instance locks when the session's runtime folder is missing
    // or unusable: one folder for the user, named by neither build.
    QString instanceFallbackDirectory() const; // <cacheHome>/Talvenor-runtime
    // Where recordings held in memory only are written when the program must end without
    // asking (the data folder was full): on the temporary folder, most often another file
    // system than the data folder's, and one a logout does not empty, unlike the runtime
    // folder. Named for the user, as others share the temporary folder; empty without one.
    QString setAsideDirectory() const; // <tempDir>/Talvenor-<user id>-<bundle identifier>

private:
    Roots m_roots;
    QString m_bundleIdentifier;
};

} // namespace talvenor
