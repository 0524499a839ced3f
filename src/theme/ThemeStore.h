#pragma once

#include "theme/ThemeRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class Bundle;
class PreferenceStore;
class SerialQueue;
class ThemeFileSystem;

// What a package read or install on the library's worker came to: the record, or the
// sentence of the check or file operation that refused it (shown to the user unchanged).
struct ThemePackageOutcome {
    std::optional<ThemeRecord> record;
    QString error;

    bool succeeded() const { return record.has_value(); }
};

// The theme library: the bundled Default Theme first, then the packages installed in the themes
// folder, and the selected theme's id. It installs, replaces and removes packages (each written
// under a hidden temporary name in the same folder and renamed into place, so an interrupted
// install never leaves a half-written theme under a theme's name), copies the themes the program
// ships into the folder once, and carries the one-time migrations of earlier schemes.
//
// Threads: the main thread owns the store and its lists. With `readsInBackground` (the program)
// the folder is read, packages checked and written, and images normalised on the store's own
// worker thread, one job after another in the order they were asked for; each result is applied
// on the main thread through MainThreadQueue, so a large package or a slow folder never holds up
// the interface. Until the start-up read has been applied the library holds the Default Theme
// alone (the selection is kept and takes effect when its theme arrives). Without it (tests and
// tools) the same work runs on the calling thread and every `done` has run when the call returns.
class ThemeStore : public QObject {
    Q_OBJECT
public:
    static constexpr auto kDefaultThemeId = "default";
    static constexpr auto kPackageSuffix = "tlvtheme";

    struct Dependencies {
        PreferenceStore &defaults;
        ThemeFileSystem &files;
        QString themesDirectory;
        // The bundled Default Theme (builtInDefaultTheme below).
        ThemeRecord defaultTheme;
        // Packages the program ships, installed once per installation.
        QStringList preinstallPackages;
        // Backs a themes folder of the earlier scheme up beside it and starts afresh, once per
        // folder: the folder is marked as one of the current scheme. Only the program's own
        // folder had an earlier scheme.
        bool resetsEarlierScheme = false;
        std::function<QDateTime()> now;
        // Folder and package work on a worker thread (see the class comment).
        bool readsInBackground = false;
    };
    using PackageDone = std::function<void(const ThemePackageOutcome &)>;

    explicit ThemeStore(Dependencies dependencies, QObject *parent = nullptr);
    ~ThemeStore() override;

    const QList<ThemeRecord> &themes() const { return m_themes; }
    const QString &selectedThemeID() const { return m_selectedThemeID; }
    // The selected theme, or the Default Theme when the selection names no theme.
    const ThemeRecord &selectedTheme() const;

    // True once the folder's packages have been read at least once.
    bool isLoaded() const { return m_isLoaded; }

    // Rebuilds the library from the folder; never fails. In the background, the lists change
    // (with themesChanged) when the read is done.
    void reload();
    void selectTheme(const QString &id);
    // Deletes the file the theme was read from; the selection moves to the Default Theme only
    // once the file is gone.
    void removeTheme(const QString &id);
    // Writes the record's definition, images and font as the theme's package and returns the
    // library's entry read back from it. On the calling thread: the program uses installPackage.
    const ThemeRecord &installTheme(const ThemeRecord &record, bool isReplacing);

    // The asynchronous import, for the program's open-package flow and the theme gallery:
    //  1. readPackage(path, done): the file is opened only when it is a regular file within the
    //     package limit, read and fully checked off the main thread; `done` gets the record
    //     (provenance `installed`) or the check's sentence.
    //  2. The caller asks the user about a replacement (containsTheme on the record's id).
    //  3. installPackage(record, isReplacing, done): installs that very record (the file is not
    //     read again), normalising its images off the main thread, then reloads; `done` gets the
    //     library's entry or the sentence ("Theme already exists.", "Default Theme cannot be
    //     replaced.", a check's or a file operation's).
    // `done` runs on the main thread, never after the store is gone.
    void readPackage(const QString &filePath, PackageDone done);
    void installPackage(ThemeRecord record, bool isReplacing, PackageDone done);
    bool containsTheme(const QString &id) const { return contains(id); }

    // Once per preference store: moves the older skin selection to the theme selection
    // ("default" when there was none) and removes the older key.
    static void migrateSelection(PreferenceStore &store);
    // "<data folder>/<release bundle identifier>/Themes".
    static QString defaultThemesDirectory(const QString &applicationDataDirectory);
    // The packages in the resources' "Themes" folders, in file-name order (numbers by value).
    static QStringList builtInPackagePaths(const Bundle &bundle);
    // ".<UUID>.tlvtheme": a package being installed, or left by an install that was interrupted.
    static bool isHiddenTemporaryName(const QString &fileName);

Q_SIGNALS:
    void themesChanged();
    void selectedThemeIDChanged();

private:
    // What one read of the folder found, made on whichever thread does the file work.
    struct Library {
        QList<ThemeRecord> themes;
        // The file each installed theme was read from, by id.
        QHash<QString, QString> sourceFiles;
    };
    // What the file work needs, copied so that a worker holds nothing of the store's.
    struct Folder {
        QString directory;
        ThemeFileSystem *files = nullptr;
        ThemeRecord defaultTheme;

        Library read() const;
        QStringList packageFiles(bool includesHiddenTemporaries) const;
        QString installedPath(const QString &id) const;
        QString newTemporaryPath() const;
        void removeHiddenTemporaries() const;
        // Installs the shipped packages not done yet; returns the ids it has done.
        QSet<QString> preinstall(const QStringList &packages, const QSet<QString> &done) const;
        void write(const ThemeRecord &record) const;
    };

    void resetEarlierScheme();
    // Marks the themes folder (made when missing) as one of the current scheme.
    void markCurrentScheme();
    void storeDonePreinstalls(const QSet<QString> &done);
    void apply(Library library);
    // Runs `work` where the store does its file work and hands its result to `then` on the main
    // thread (both at once without a worker).
    template <typename Result>
    void runFileWork(std::function<Result()> work, std::function<void(Result)> then);
    bool contains(const QString &id) const;
    void storeSelection(const QString &id);

    Dependencies m_dependencies;
    Folder m_folder;
    QList<ThemeRecord> m_themes;
    // The file each installed theme was read from, by id.
    QHash<QString, QString> m_sourceFiles;
    QString m_selectedThemeID;
    bool m_isLoaded = false;
    // Last: its thread finishes the jobs already queued, while the rest is still here.
    std::unique_ptr<SerialQueue> m_worker;
};

// The Default Theme as the program ships it: "Themes/default.tlvtheme" among its resources.
namespace builtInDefaultTheme {

// Throws ThemeValidationError when the package is missing.
QString packagePath(const Bundle &bundle);
// The package's record with provenance `bundled`; its id must be "default".
ThemeRecord record(const QString &packagePath);

} // namespace builtInDefaultTheme

} // namespace talvenor
