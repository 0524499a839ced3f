#include "theme/ThemeStore.h"

#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"
#include "theme/ThemeFileSystem.h"
#include "theme/ThemeLogging.h"
#include "theme/ThemePackage.h"
#include "theme/ThemePreferenceKeys.h"
#include "theme/ThemeValidationError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace talvenor {

namespace {

void logStoreLine(const QString &line)
{
    qCInfo(lcTheme).noquote() << QStringLiteral("[ThemeStore] ") + line;
}

QString textPreference(const PreferenceStore &store, const char *key)
{
    const QVariant value = store.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool flagPreference(const PreferenceStore &store, const char *key)
{
    const QVariant value = store.value(QLatin1String(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// The file manager's order: runs of digits compare by value ("a9" before "a10"), the rest by
// the locale's collation.
bool isBeforeInFileNameOrder(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype startA = i;
            const qsizetype startB = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            const QString digitsA = a.mid(startA, i - startA).remove(QRegularExpression(QStringLiteral("^0+(?=.)")));
            const QString digitsB = b.mid(startB, j - startB).remove(QRegularExpression(QStringLiteral("^0+(?=.)")));
            if (digitsA.size() != digitsB.size())
                return digitsA.size() < digitsB.size();
            if (digitsA != digitsB)
                return digitsA < digitsB;
            continue;
        }
        const qsizetype startA = i;
        const qsizetype startB = j;
        while (i < a.size() && !a[i].isDigit())
            ++i;
        while (j < b.size() && !b[j].isDigit())
            ++j;
        const int order = QString::localeAwareCompare(a.mid(startA, i - startA), b.mid(startB, j - startB));
        if (order != 0)
            return order < 0;
    }
    return a.size() - i < b.size() - j;
}

QString fileDescription(const std::exception &error)
{
    if (const auto *themeError = dynamic_cast<const ThemeError *>(&error))
        return themeError->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

ThemeStore::ThemeStore(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    migrateSelection(m_dependencies.defaults);
    if (m_dependencies.resetsEarlierScheme)
        resetEarlierScheme();
    const QString stored = textPreference(m_dependencies.defaults, themekeys::kSelectedThemeId);
    m_selectedThemeID = stored.isEmpty() ? QLatin1String(kDefaultThemeId) : stored;
    removeHiddenTemporaries();
    preinstall();
    reload();
}

const ThemeRecord &ThemeStore::selectedTheme() const
{
    const auto it = std::find_if(m_themes.begin(), m_themes.end(),
                                 [this](const ThemeRecord &record) { return record.id() == m_selectedThemeID; });
    return it != m_themes.end() ? *it : m_themes.front();
}

void ThemeStore::migrateSelection(PreferenceStore &store)
{
    if (flagPreference(store, themekeys::kThemeSelectionMigrationDone))
        return;
    const QString legacy = textPreference(store, themekeys::kLegacySelectedSkinId);
    store.setValue(QLatin1String(themekeys::kSelectedThemeId), legacy.isEmpty() ? QLatin1String(kDefaultThemeId) : legacy);
    store.remove(QLatin1String(themekeys::kLegacySelectedSkinId));
    store.setValue(QLatin1String(themekeys::kThemeSelectionMigrationDone), true);
}

QString ThemeStore::defaultThemesDirectory(const QString &applicationDataDirectory)
{
    return QDir(applicationDataDirectory).filePath(QStringLiteral("Themes"));
}

QStringList ThemeStore::builtInPackagePaths(const Bundle &bundle)
{
    QHash<QString, QString> byName;
    for (const QString &root : bundle.roots()) {
        const QDir folder(QDir(root).filePath(QStringLiteral("Themes")));
        for (const QFileInfo &file : folder.entryInfoList(QDir::Files, QDir::Unsorted)) {
            if (file.suffix() == QLatin1String(kPackageSuffix) && !byName.contains(file.fileName()))
                byName.insert(file.fileName(), file.absoluteFilePath());
        }
    }
    QStringList names = byName.keys();
    std::sort(names.begin(), names.end(), isBeforeInFileNameOrder);
    QStringList paths;
    for (const QString &name : names)
        paths.append(byName.value(name));
    return paths;
}

bool ThemeStore::isHiddenTemporaryName(const QString &fileName)
{
    const QString suffix = u'.' + QLatin1String(kPackageSuffix);
    if (!fileName.startsWith(u'.') || !fileName.endsWith(suffix))
        return false;
    const QString middle = fileName.mid(1, fileName.size() - 1 - suffix.size());
    return middle.size() == 36 && !QUuid::fromString(middle).isNull();
}

// A copy of the old folder is kept beside it before the folder goes; when either step fails
// nothing is marked done, so the next start tries again.
void ThemeStore::resetEarlierScheme()
{
    PreferenceStore &defaults = m_dependencies.defaults;
    if (flagPreference(defaults, themekeys::kSchemaV3ResetDone))
        return;
    const QString folder = m_dependencies.themesDirectory;
    if (QFileInfo::exists(folder)) {
        const QDateTime now = m_dependencies.now ? m_dependencies.now() : QDateTime::currentDateTime();
        const QString backup = QFileInfo(folder).absoluteDir().filePath(
            QStringLiteral("Themes-v2-backup-") + QLocale::c().toString(now, QStringLiteral("yyyyMMdd-HHmmss"))
            + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        try {
            m_dependencies.files.copyFolder(folder, backup);
            m_dependencies.files.removeFolder(folder);
        } catch (const ThemeError &error) {
            logStoreLine(QStringLiteral("Failed to reset v2 Themes safely: ") + error.message());
            return;
        }
        defaults.setValue(QLatin1String(themekeys::kSchemaV2BackupPath), backup);
    }
    defaults.setValue(QLatin1String(themekeys::kSelectedThemeId), QLatin1String(kDefaultThemeId));
    defaults.setValue(QLatin1String(themekeys::kSchemaV3ResetDone), true);
}

// An install renames its temporary file into place before it returns, so at start-up every
// temporary is the remains of one that was interrupted: the theme's previous file (if any) is
// intact, and the temporary is never a theme of its own.
void ThemeStore::removeHiddenTemporaries()
{
    const QDir folder(m_dependencies.themesDirectory);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        if (!isHiddenTemporaryName(name))
            continue;
        try {
            m_dependencies.files.removeFile(folder.filePath(name));
        } catch (const ThemeError &error) {
            logStoreLine(QStringLiteral("Failed to remove interrupted install %1: %2").arg(name, error.message()));
        }
    }
}

void ThemeStore::preinstall()
{
    PreferenceStore &defaults = m_dependencies.defaults;
    const QStringList stored = defaults.value(QLatin1String(themekeys::kPreinstalledThemeIds)).toStringList();
    QSet<QString> done(stored.begin(), stored.end());
    const auto storeDone = [&] {
        QStringList ids(done.begin(), done.end());
        ids.sort();
        defaults.setValue(QLatin1String(themekeys::kPreinstalledThemeIds), ids);
    };
    for (const QString &package : std::as_const(m_dependencies.preinstallPackages)) {
        const QString temporary = newTemporaryPath();
        try {
            const ThemeRecord record = themePackage::read(package);
            if (record.id() == QLatin1String(kDefaultThemeId) || done.contains(record.id()))
                continue;
            if (QFileInfo::exists(installedPath(record.id()))) {
                done.insert(record.id());
                storeDone();
                continue;
            }
            m_dependencies.files.createFolder(m_dependencies.themesDirectory);
            try {
                themePackage::write(record.definition, record.assets, record.fontAsset, temporary);
                m_dependencies.files.moveFile(temporary, installedPath(record.id()));
            } catch (...) {
                QFile::remove(temporary);
                throw;
            }
            done.insert(record.id());
            storeDone();
        } catch (const std::exception &error) {
            logStoreLine(QStringLiteral("Failed to preinstall %1: %2")
                             .arg(QFileInfo(package).fileName(), fileDescription(error)));
        }
    }
}

void ThemeStore::removeInstalledDefaultTheme()
{
    const QString defaultName = QLatin1String(kDefaultThemeId) + u'.' + QLatin1String(kPackageSuffix);
    for (const QString &path : packageFiles(true)) {
        bool isDefault = QFileInfo(path).fileName() == defaultName;
        if (!isDefault) {
            try {
                isDefault = themePackage::read(path).id() == QLatin1String(kDefaultThemeId);
            } catch (const std::exception &) {
                // Only a package named like the Default Theme goes unread.
            }
        }
        if (!isDefault)
            continue;
        try {
            m_dependencies.files.removeFile(path);
        } catch (const ThemeError &error) {
            logStoreLine(QStringLiteral("Failed to remove installed Default Theme at %1: %2").arg(path, error.message()));
        }
    }
}

void ThemeStore::reload()
{
    removeInstalledDefaultTheme();
    QList<ThemeRecord> themes{m_dependencies.defaultTheme};
    QHash<QString, QString> sourceFiles;
    for (const QString &path : packageFiles(false)) {
        try {
            ThemeRecord record = themePackage::read(path);
            if (record.id() == QLatin1String(kDefaultThemeId) || sourceFiles.contains(record.id()))
                continue;
            sourceFiles.insert(record.id(), path);
            themes.append(std::move(record));
        } catch (const std::exception &) {
            // A package that does not read is not part of the library; the gallery shows none.
        }
    }
    m_themes = std::move(themes);
    m_sourceFiles = std::move(sourceFiles);
    Q_EMIT themesChanged();
    if (!contains(m_selectedThemeID)) {
        m_selectedThemeID = QLatin1String(kDefaultThemeId);
        storeSelection(m_selectedThemeID);
        Q_EMIT selectedThemeIDChanged();
    }
}

void ThemeStore::selectTheme(const QString &id)
{
    if (!contains(id))
        throw ThemeValidationError(QStringLiteral("Theme is not installed."));
    storeSelection(id);
    if (m_selectedThemeID != id) {
        m_selectedThemeID = id;
        Q_EMIT selectedThemeIDChanged();
    }
}

void ThemeStore::removeTheme(const QString &id)
{
    if (id == QLatin1String(kDefaultThemeId))
        throw ThemeValidationError(QStringLiteral("Default Theme cannot be removed."));
    if (!contains(id))
        throw ThemeValidationError(QStringLiteral("Theme is not installed."));
    // The file the library read the theme from, whatever its name: a package placed by hand may
    // carry another id than its name says.
    m_dependencies.files.removeFile(m_sourceFiles.value(id));
    if (m_selectedThemeID == id)
        selectTheme(QLatin1String(kDefaultThemeId));
    reload();
}

const ThemeRecord &ThemeStore::installTheme(const ThemeRecord &record, bool isReplacing)
{
    const QString id = record.id();
    if (id == QLatin1String(kDefaultThemeId))
        throw ThemeValidationError(QStringLiteral("Default Theme cannot be replaced."));
    if (contains(id) && !isReplacing)
        throw ThemeValidationError(QStringLiteral("Theme already exists."));
    m_dependencies.files.createFolder(m_dependencies.themesDirectory);
    const QString temporary = newTemporaryPath();
    try {
        themePackage::write(record.definition, record.assets, record.fontAsset, temporary);
        // Over an existing package the rename swaps the files in one step: readers see the old
        // theme or the new one, never neither.
        m_dependencies.files.moveFile(temporary, installedPath(id));
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    reload();
    const auto installed =
        std::find_if(m_themes.begin(), m_themes.end(), [&id](const ThemeRecord &entry) { return entry.id() == id; });
    if (installed == m_themes.end())
        throw ThemeValidationError(QStringLiteral("Installed Theme could not be read back."));
    return *installed;
}

QStringList ThemeStore::packageFiles(bool includesHiddenTemporaries) const
{
    const QDir folder(m_dependencies.themesDirectory);
    QStringList paths;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        if (QFileInfo(name).suffix() != QLatin1String(kPackageSuffix))
            continue;
        if (!includesHiddenTemporaries && isHiddenTemporaryName(name))
            continue;
        paths.append(folder.filePath(name));
    }
    return paths;
}

QString ThemeStore::installedPath(const QString &id) const
{
    return QDir(m_dependencies.themesDirectory).filePath(id + u'.' + QLatin1String(kPackageSuffix));
}

QString ThemeStore::newTemporaryPath() const
{
    return QDir(m_dependencies.themesDirectory)
        .filePath(u'.' + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + QLatin1String(kPackageSuffix));
}

bool ThemeStore::contains(const QString &id) const
{
    return std::any_of(m_themes.begin(), m_themes.end(), [&id](const ThemeRecord &record) { return record.id() == id; });
}

void ThemeStore::storeSelection(const QString &id)
{
    m_dependencies.defaults.setValue(QLatin1String(themekeys::kSelectedThemeId), id);
}

QString builtInDefaultTheme::packagePath(const Bundle &bundle)
{
    const QString path = bundle.path(QLatin1String(ThemeStore::kDefaultThemeId),
                                     QLatin1String(ThemeStore::kPackageSuffix), QStringLiteral("Themes"));
    if (path.isEmpty())
        throw ThemeValidationError(QStringLiteral("Built-in Default Theme package is missing."));
    return path;
}

ThemeRecord builtInDefaultTheme::record(const QString &packagePath)
{
    ThemeRecord record = themePackage::read(packagePath);
    if (record.id() != QLatin1String(ThemeStore::kDefaultThemeId))
        throw ThemeValidationError(QStringLiteral("Built-in Default Theme package must use the default ID."));
    record.provenance = ThemeProvenance::bundled;
    return record;
}

} // namespace talvenor
