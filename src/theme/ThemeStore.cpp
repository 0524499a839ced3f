/*
 * Keeps the theme list and the selection in step with a folder of package files and the stored
 * preferences. Loading goes through runFileWork(), on a worker queue when there is one, and ends
 * in apply(), which replaces the list, releases unused fonts and corrects a selection that has
 * vanished. Folder does its disk work without the store's other members, so jobs carry a copy of
 * it. The constructor settles the stored selection and the folder's scheme before it starts the
 * first read; until that is applied, the list holds the default theme alone.
 */
#include "theme/ThemeStore.h"

#include "core/MainThreadQueue.h"
#include "core/SerialQueue.h"
#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"
#include "theme/ThemeEmbeddedFonts.h"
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

// A value of another type counts as absent, like a missing key.
QString textPreference(const PreferenceStore &store, const char *key)
{
    const QVariant value = store.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool flagPreference(const PreferenceStore &store, const char *key)
{
    // The type is tested because QVariant would also turn the text "true" into true.
    const QVariant value = store.value(QLatin1String(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// The file manager's order: runs of digits compare by value ("a9" before "a10"), the rest by
// the locale's collation.
bool isBeforeInFileNameOrder(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    // Each round consumes one run from both names. For "a9" and "a10" the text "a" ties, then "9"
    // has fewer digits than "10", so "a9" goes first.
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype startA = i;
            const qsizetype startB = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            // Drops leading zeros but keeps the last digit: "007" becomes "7" and "000" becomes
            // "0". After that, the longer run is the larger number, and with no conversion to an
            // integer nothing can overflow.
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
        // When one name stands at a digit and the other does not, the first one's run is empty
        // here and is compared as empty text.
        const int order = QString::localeAwareCompare(a.mid(startA, i - startA), b.mid(startB, j - startB));
        if (order != 0)
            return order < 0;
    }
    // One name is used up: the one with less left goes first. "a01" and "a1" end level, so neither
    // precedes the other.
    return a.size() - i < b.size() - j;
}

QString fileDescription(const std::exception &error)
{
    if (const auto *themeError = dynamic_cast<const ThemeError *>(&error))
        return themeError->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

// Without a worker, `work` and `then` both run before this returns. With one, `work` runs on the
// queue and `then` later on the main thread, so `work` has to rely on what it captured and leave
// the store's members to `then`.
template <typename Result>
void ThemeStore::runFileWork(std::function<Result()> work, std::function<void(Result)> then)
{
    if (!m_worker) {
        then(work());
        return;
    }
    // work() is evaluated in the inner capture list, here on the worker; the posted lambda carries
    // just its finished result.
    m_worker->async([this, work = std::move(work), then = std::move(then)]() mutable {
        // The store outlives its worker's jobs (its destructor finishes them first), so `this`
        // is still a live object to guard the hand-over with.
        MainThreadQueue::shared().post(this, [then = std::move(then), result = work()]() mutable {
            then(std::move(result));
        });
    });
}

ThemeStore::ThemeStore(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_folder{m_dependencies.themesDirectory, &m_dependencies.files, m_dependencies.defaultTheme}
{
    if (m_dependencies.readsInBackground)
        m_worker = std::make_unique<SerialQueue>(QStringLiteral("theme-library"));
    // Both steps may rewrite the stored selection, so they come before it is read below.
    migrateSelection(m_dependencies.defaults);
    if (m_dependencies.resetsEarlierScheme)
        resetEarlierScheme();
    const QString stored = textPreference(m_dependencies.defaults, themekeys::kSelectedThemeId);
    m_selectedThemeID = stored.isEmpty() ? QLatin1String(kDefaultThemeId) : stored;
    m_themes = {m_dependencies.defaultTheme};

    const QStringList storedDone = m_dependencies.defaults.value(QLatin1String(themekeys::kPreinstalledThemeIds)).toStringList();
    const QSet<QString> done(storedDone.begin(), storedDone.end());
    struct Start {
        QSet<QString> preinstalled;
        Library library;
    };
    // The order counts: leftovers go first, and new preinstalls are written before read() so that
    // the first list contains them. Preferences are touched in the second function, not on the
    // worker.
    runFileWork<std::shared_ptr<Start>>(
        [folder = m_folder, packages = m_dependencies.preinstallPackages, done] {
            auto start = std::make_shared<Start>();
            folder.removeHiddenTemporaries();
            start->preinstalled = folder.preinstall(packages, done);
            start->library = folder.read();
            return start;
        },
        [this, done](std::shared_ptr<Start> start) {
            if (start->preinstalled != done)
                storeDonePreinstalls(start->preinstalled);
            apply(std::move(start->library));
        });
}

// Defined here, where SerialQueue is a complete type, as deleting m_worker requires.
ThemeStore::~ThemeStore() = default;

const ThemeRecord &ThemeStore::selectedTheme() const
{
    const auto it = std::find_if(m_themes.begin(), m_themes.end(),
                                 [this](const ThemeRecord &record) { return record.id() == m_selectedThemeID; });
    // An unknown id falls back to the first entry, the default theme, which the constructor and
    // Folder::read() put at the front, so the list is not empty. The reference lasts until the
    // list is next replaced.
    return it != m_themes.end() ? *it : m_themes.front();
}

void ThemeStore::migrateSelection(PreferenceStore &store)
{
    // Without this flag a later start would find no legacy key and overwrite the user's choice
    // with the default.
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
            // The first root that has a file name wins; the same name in later roots is ignored.
            if (file.suffix() == QLatin1String(kPackageSuffix) && !byName.contains(file.fileName()))
                byName.insert(file.fileName(), file.absoluteFilePath());
        }
    }
    QStringList names = byName.keys();
    // Keys of a QHash come in no fixed order, so sorting makes the result repeatable.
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
    // 36 is the length of a UUID written with hyphens and without braces, the form
    // newTemporaryPath() writes; change the two together.
    return middle.size() == 36 && !QUuid::fromString(middle).isNull();
}

// Left in a themes folder of the current scheme. The settings file that holds the reset's flag
// can be lost (a damaged one is set aside and the settings start empty); the folder knows its
// scheme all the same, so its themes are not backed up and removed once per damage.
constexpr auto kCurrentSchemeMarker = ".theme-scheme-3";

// The folder may be missing, as after a reset, so it is created first. Failures are logged and not
// thrown, leaving start-up to go on.
void ThemeStore::markCurrentScheme()
{
    const QString folder = m_dependencies.themesDirectory;
    try {
        m_dependencies.files.createFolder(folder);
    } catch (const ThemeError &error) {
        logStoreLine(QStringLiteral("Failed to mark the themes folder's scheme: ") + error.message());
        return;
    }
    QFile marker(QDir(folder).filePath(QLatin1String(kCurrentSchemeMarker)));
    if (!marker.open(QIODevice::WriteOnly))
        logStoreLine(QStringLiteral("Failed to mark the themes folder's scheme: ") + marker.errorString());
}

// A copy of the old folder is kept beside it before the folder goes; when either step fails
// nothing is marked done, so the next start tries again.
void ThemeStore::resetEarlierScheme()
{
    PreferenceStore &defaults = m_dependencies.defaults;
    const QString folder = m_dependencies.themesDirectory;
    // Flag and marker are two records of the same fact. Either one prevents the reset, and where
    // the folder exists the missing one is restored from the other.
    const bool isMarked = QFileInfo::exists(QDir(folder).filePath(QLatin1String(kCurrentSchemeMarker)));
    if (flagPreference(defaults, themekeys::kSchemaV3ResetDone)) {
        // A folder reset before it was marked gets its mark now.
        if (!isMarked && QFileInfo(folder).isDir())
            markCurrentScheme();
        return;
    }
    if (isMarked) {
        logStoreLine(QStringLiteral("The themes folder is of the current scheme; its reset is not run again"));
        defaults.setValue(QLatin1String(themekeys::kSchemaV3ResetDone), true);
        return;
    }
    if (QFileInfo::exists(folder)) {
        const QDateTime now = m_dependencies.now ? m_dependencies.now() : QDateTime::currentDateTime();
        // The random part keeps two backups made within the same second apart.
        const QString backup = QFileInfo(folder).absoluteDir().filePath(
            QStringLiteral("Themes-v2-backup-") + QLocale::c().toString(now, QStringLiteral("yyyyMMdd-HHmmss"))
            + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        try {
            // Copy first, remove second: if the copy throws, the original folder has not been
            // removed.
            m_dependencies.files.copyFolder(folder, backup);
            m_dependencies.files.removeFolder(folder);
        } catch (const ThemeError &error) {
            logStoreLine(QStringLiteral("Failed to reset v2 Themes safely: ") + error.message());
            return;
        }
        defaults.setValue(QLatin1String(themekeys::kSchemaV2BackupPath), backup);
    }
    markCurrentScheme();
    // A selection from before the reset may name a theme that went with the folder, so the default
    // is chosen.
    defaults.setValue(QLatin1String(themekeys::kSelectedThemeId), QLatin1String(kDefaultThemeId));
    defaults.setValue(QLatin1String(themekeys::kSchemaV3ResetDone), true);
}

// An install renames its temporary file into place before it returns, so at start-up every
// temporary is the remains of one that was interrupted: the theme's previous file (if any) is
// intact, and the temporary is never a theme of its own.
void ThemeStore::Folder::removeHiddenTemporaries() const
{
    const QDir folder(directory);
    // QDir::Hidden is needed because the temporaries' names start with a dot, which hides them on
    // Unix-like systems.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        if (!isHiddenTemporaryName(name))
            continue;
        try {
            files->removeFile(folder.filePath(name));
        } catch (const ThemeError &error) {
            logStoreLine(QStringLiteral("Failed to remove interrupted install %1: %2").arg(name, error.message()));
        }
    }
}

// Ids stay in the returned set after the user removes the theme, so a removed preinstall does not
// come back at the next start.
QSet<QString> ThemeStore::Folder::preinstall(const QStringList &packages, const QSet<QString> &alreadyDone) const
{
    QSet<QString> done = alreadyDone;
    for (const QString &package : packages) {
        try {
            const ThemeRecord record = themePackage::read(package);
            if (record.id() == QLatin1String(kDefaultThemeId) || done.contains(record.id()))
                continue;
            // A file already at that path is kept as it is, and the id still counts as done.
            if (!QFileInfo::exists(installedPath(record.id())))
                write(record);
            // Not reached when the read or the write throws, so a failed package is tried again at
            // the next start.
            done.insert(record.id());
        } catch (const std::exception &error) {
            logStoreLine(QStringLiteral("Failed to preinstall %1: %2")
                             .arg(QFileInfo(package).fileName(), fileDescription(error)));
        }
    }
    return done;
}

void ThemeStore::storeDonePreinstalls(const QSet<QString> &done)
{
    QStringList ids(done.begin(), done.end());
    ids.sort();
    m_dependencies.defaults.setValue(QLatin1String(themekeys::kPreinstalledThemeIds), ids);
}

// Written under a hidden temporary name, then renamed over the theme's package in one step:
// readers see the old theme or the new one, never neither.
void ThemeStore::Folder::write(const ThemeRecord &record) const
{
    files->createFolder(directory);
    // In the same folder as the target, so that the move is a rename within one volume.
    const QString temporary = newTemporaryPath();
    try {
        // The record may name bytes in the package about to be replaced; they are read here,
        // before the move.
        themePackage::write(record.definition, record.assets, record.fontAsset, temporary);
        files->moveFile(temporary, installedPath(record.id()));
    } catch (...) {
        // Also runs when the move failed, after a complete temporary was written.
        QFile::remove(temporary);
        throw;
    }
}

// One pass over the folder, each package read once. A package of the Default Theme (by its name
// or by its id) is deleted: the bundled one is the only Default Theme. A temporary of an install
// is never part of the library.
ThemeStore::Library ThemeStore::Folder::read() const
{
    const QString defaultName = QLatin1String(kDefaultThemeId) + u'.' + QLatin1String(kPackageSuffix);
    Library library{{defaultTheme}, {}};
    // Temporaries are listed too: one holding the Default Theme's id is deleted like any other
    // such package, and the rest are skipped below.
    for (const QString &path : packageFiles(true)) {
        const QString name = QFileInfo(path).fileName();
        std::optional<ThemeRecord> record;
        if (name != defaultName) {
            try {
                record = themePackage::read(path);
            } catch (const std::exception &) {
                // A package that does not read is not part of the library; the gallery shows none.
            }
        }
        if (name == defaultName || (record && record->id() == QLatin1String(kDefaultThemeId))) {
            try {
                files->removeFile(path);
            } catch (const ThemeError &error) {
                logStoreLine(QStringLiteral("Failed to remove installed Default Theme at %1: %2").arg(path, error.message()));
            }
            continue;
        }
        // When two files carry the same id, the first one met stands for it.
        if (!record || isHiddenTemporaryName(name) || library.sourceFiles.contains(record->id()))
            continue;
        // Comes before the move in the next line, which empties the record this id is read from.
        library.sourceFiles.insert(record->id(), path);
        library.themes.append(std::move(*record));
    }
    return library;
}

void ThemeStore::reload()
{
    runFileWork<std::shared_ptr<Library>>([folder = m_folder] { return std::make_shared<Library>(folder.read()); },
                                          [this](std::shared_ptr<Library> library) { apply(std::move(*library)); });
}

void ThemeStore::apply(Library library)
{
    // References handed out by selectedTheme() or installTheme() become invalid here.
    m_themes = std::move(library.themes);
    m_sourceFiles = std::move(library.sourceFiles);
    m_isLoaded = true;
    // Fonts of themes that have left the library are given back to the font database.
    QList<QByteArray> fonts;
    for (const ThemeRecord &record : std::as_const(m_themes)) {
        if (record.fontAsset)
            fonts.append(themeEmbeddedFonts::digestOf(*record.fontAsset));
    }
    themeEmbeddedFonts::releaseAllExcept(fonts);
    Q_EMIT themesChanged();
    // Listeners of themesChanged() may run while the selected id is already gone from the list;
    // selectedTheme() answers with the default theme then.
    if (!contains(m_selectedThemeID)) {
        m_selectedThemeID = QLatin1String(kDefaultThemeId);
        storeSelection(m_selectedThemeID);
        Q_EMIT selectedThemeIDChanged();
    }
}

void ThemeStore::readPackage(const QString &filePath, PackageDone done)
{
    runFileWork<ThemePackageOutcome>(
        [filePath] {
            // Exceptions are turned into text here, on whichever thread reads, so that the
            // caller's callback gets results and failures the same way.
            try {
                return ThemePackageOutcome{themePackage::read(filePath), {}};
            } catch (const std::exception &error) {
                return ThemePackageOutcome{std::nullopt, fileDescription(error)};
            }
        },
        [done = std::move(done)](ThemePackageOutcome outcome) { done(outcome); });
}

void ThemeStore::installPackage(ThemeRecord record, bool isReplacing, PackageDone done)
{
    // Copied because the record is moved into the job below while the second function still needs
    // the id.
    const QString id = record.id();
    QString refusal;
    if (id == QLatin1String(kDefaultThemeId))
        refusal = QStringLiteral("Default Theme cannot be replaced.");
    else if (contains(id) && !isReplacing)
        refusal = QStringLiteral("Theme already exists.");
    if (!refusal.isEmpty()) {
        // A refusal calls done before this function returns, even when a worker exists.
        done({std::nullopt, refusal});
        return;
    }
    struct Installed {
        QString error;
        Library library;
    };
    runFileWork<std::shared_ptr<Installed>>(
        [folder = m_folder, record = std::move(record)] {
            auto installed = std::make_shared<Installed>();
            try {
                folder.write(record);
            } catch (const std::exception &error) {
                installed->error = fileDescription(error);
            }
            // Read again even after a failed write, so the list matches the folder either way.
            installed->library = folder.read();
            return installed;
        },
        [this, id, done = std::move(done)](std::shared_ptr<Installed> installed) {
            apply(std::move(installed->library));
            if (!installed->error.isEmpty()) {
                done({std::nullopt, installed->error});
                return;
            }
            const auto entry = std::find_if(m_themes.begin(), m_themes.end(),
                                            [&id](const ThemeRecord &theme) { return theme.id() == id; });
            if (entry == m_themes.end())
                done({std::nullopt, QStringLiteral("Installed Theme could not be read back.")});
            else
                done({*entry, {}});
        });
}

void ThemeStore::selectTheme(const QString &id)
{
    if (!contains(id))
        throw ThemeValidationError(QStringLiteral("Theme is not installed."));
    // Stored even if the id is unchanged; the signal is sent on a real change alone.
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
    // Moving to the default first means apply() later finds a valid selection and does not signal
    // a second change.
    if (m_selectedThemeID == id)
        selectTheme(QLatin1String(kDefaultThemeId));
    reload();
}

const ThemeRecord &ThemeStore::installTheme(const ThemeRecord &record, bool isReplacing)
{
    // A copy, because `record` may be an entry of m_themes, which apply() replaces.
    const QString id = record.id();
    if (id == QLatin1String(kDefaultThemeId))
        throw ThemeValidationError(QStringLiteral("Default Theme cannot be replaced."));
    if (contains(id) && !isReplacing)
        throw ThemeValidationError(QStringLiteral("Theme already exists."));
    // Runs on the calling thread even with a worker, and a write failure reaches the caller as an
    // exception.
    m_folder.write(record);
    apply(m_folder.read());
    const auto installed =
        std::find_if(m_themes.begin(), m_themes.end(), [&id](const ThemeRecord &entry) { return entry.id() == id; });
    if (installed == m_themes.end())
        throw ThemeValidationError(QStringLiteral("Installed Theme could not be read back."));
    return *installed;
}

// Regular files only: a FIFO, socket or device under a package's name is no package, and the
// reader would refuse it anyway.
QStringList ThemeStore::Folder::packageFiles(bool includesHiddenTemporaries) const
{
    const QDir folder(directory);
    QStringList paths;
    for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
        if (file.suffix() != QLatin1String(kPackageSuffix))
            continue;
        if (!includesHiddenTemporaries && isHiddenTemporaryName(file.fileName()))
            continue;
        paths.append(folder.filePath(file.fileName()));
    }
    return paths;
}

QString ThemeStore::Folder::installedPath(const QString &id) const
{
    return QDir(directory).filePath(id + u'.' + QLatin1String(kPackageSuffix));
}

QString ThemeStore::Folder::newTemporaryPath() const
{
    // Has to match isHiddenTemporaryName(), or leftovers would be neither cleaned up nor kept out
    // of the library.
    return QDir(directory)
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
    // read() marks records as installed; this one comes with the application.
    record.provenance = ThemeProvenance::bundled;
    return record;
}

} // namespace talvenor
