#pragma once

#include "theme/ThemeRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace talvenor {

class Bundle;
class PreferenceStore;
class ThemeFileSystem;

// The theme library: the bundled Default Theme first, then the packages installed in the themes
// folder, and the selected theme's id. It installs, replaces and removes packages (each written
// under a hidden temporary name in the same folder and renamed into place, so an interrupted
// install never leaves a half-written theme under a theme's name), copies the themes the program
// ships into the folder once, and carries the one-time migrations of earlier schemes. All file
// work is synchronous on the calling thread; the main thread owns the store.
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
        // Backs a themes folder of the earlier scheme up beside it and starts afresh, once. Only
        // the program's own folder had an earlier scheme.
        bool resetsEarlierScheme = false;
        std::function<QDateTime()> now;
    };

    explicit ThemeStore(Dependencies dependencies, QObject *parent = nullptr);

    const QList<ThemeRecord> &themes() const { return m_themes; }
    const QString &selectedThemeID() const { return m_selectedThemeID; }
    // The selected theme, or the Default Theme when the selection names no theme.
    const ThemeRecord &selectedTheme() const;

    // Rebuilds the library from the folder; never fails.
    void reload();
    void selectTheme(const QString &id);
    // Deletes the file the theme was read from; the selection moves to the Default Theme only
    // once the file is gone.
    void removeTheme(const QString &id);
    // Writes the record's definition, images and font as the theme's package and returns the
    // library's entry read back from it.
    const ThemeRecord &installTheme(const ThemeRecord &record, bool isReplacing);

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
    void resetEarlierScheme();
    void removeHiddenTemporaries();
    void preinstall();
    void removeInstalledDefaultTheme();
    QStringList packageFiles(bool includesHiddenTemporaries) const;
    QString installedPath(const QString &id) const;
    QString newTemporaryPath() const;
    bool contains(const QString &id) const;
    void storeSelection(const QString &id);

    Dependencies m_dependencies;
    QList<ThemeRecord> m_themes;
    // The file each installed theme was read from, by id.
    QHash<QString, QString> m_sourceFiles;
    QString m_selectedThemeID;
};

// The Default Theme as the program ships it: "Themes/default.tlvtheme" among its resources.
namespace builtInDefaultTheme {

// Throws ThemeValidationError when the package is missing.
QString packagePath(const Bundle &bundle);
// The package's record with provenance `bundled`; its id must be "default".
ThemeRecord record(const QString &packagePath);

} // namespace builtInDefaultTheme

} // namespace talvenor
