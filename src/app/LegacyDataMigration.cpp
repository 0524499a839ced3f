/*
 * Brings a store set and recordings from several possible source folders into one target folder. A
 * run first prepares and sweeps the target, then considers the sibling builds' stores by date, and
 * last the older products, whose store is used only if the target still has none. Stores and
 * recordings share the same checked copy helpers: data is written under a temporary name and
 * renamed into place when whole. Each step returns whether it is finished, and the run joins these
 * answers without cutting later steps short.
 */
#include "app/LegacyDataMigration.h"

#include "app/AppLogging.h"
#include "platform/PrivateDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>

namespace talvenor {

namespace {

// The empty suffix stands for the main file. The "-wal" file can hold committed transactions that
// the main file lacks, which is why the three are dated, copied and moved as one set.
const std::array<QString, 3> kStoreSuffixes{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
// The length is given explicitly because the header's sixteenth byte is a NUL, which a plain
// string conversion would drop.
const QByteArray kSqliteHeader("SQLite format 3\0", 16);

QString storePath(const QString &folder, const QString &baseName, const QString &suffix)
{
    return QDir(folder).filePath(baseName + suffix);
}

// Compares cleaned absolute paths as text, so neither folder has to exist; links are not resolved.
bool isSameFolder(const QString &a, const QString &b)
{
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// How copying one entry ended. `skipped` is for a source that no later attempt could copy
// either; it has been logged and counts as done.
enum class CopyResult { copied, skipped, failed };

void logSkipped(const QString &source, const QString &reason)
{
    qCWarning(lcApp).noquote() << "[Migration] skipping" << source + QStringLiteral(":") << reason;
}

// Opening the source first separates a source that cannot be read (skipped) from a copy that could
// not be written (failed). The destination must not exist yet, because QFile::copy does not
// overwrite.
CopyResult copyFileChecked(const QString &source, const QString &destination)
{
    {
        QFile readable(source);
        if (!readable.open(QIODevice::ReadOnly)) {
            logSkipped(source, readable.errorString());
            return CopyResult::skipped;
        }
    }
    if (!QFile::copy(source, destination)) {
        qCWarning(lcApp).noquote() << "[Migration] cannot copy" << source << "to" << destination;
        return CopyResult::failed;
    }
    // Compares sizes, not contents. A source that grew during the copy can end here too, and as a
    // failure it is tried again by a later run.
    if (QFileInfo(source).size() != QFileInfo(destination).size()) {
        qCWarning(lcApp).noquote() << "[Migration] incomplete copy of" << source;
        return CopyResult::failed;
    }
    return CopyResult::copied;
}

// A file that cannot be opened or is too short gives false: from a 10-byte file 10 bytes are read,
// which cannot equal the 16 expected.
bool hasSqliteHeader(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(kSqliteHeader.size()) == kSqliteHeader;
}

// Why `info` names nothing that can be copied: a link to nothing, a link to a folder (which
// could lead anywhere, itself included), or something other than a file or a folder (a FIFO
// would make the copy wait for a writer for ever). Empty when it can be tried.
QString uncopyableReason(const QFileInfo &info)
{
    // QFileInfo::exists follows the link, so a link that does not "exist" is one whose end is
    // gone.
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("a link to nothing");
    if (info.isSymLink() && info.isDir())
        return QStringLiteral("a link to a folder");
    // A link to an ordinary file passes all three tests, and its contents are copied.
    if (!info.isDir() && !info.isFile())
        return QStringLiteral("neither a file nor a folder");
    return {};
}

// Copies a file or a whole folder by calling itself for each entry. A skipped entry inside a
// folder does not spoil the folder, which still counts as copied; a failed one stops the copy and
// leaves a partial destination for the caller to remove.
CopyResult copyTreeChecked(const QString &source, const QString &destination)
{
    const QFileInfo info(source);
    if (const QString reason = uncopyableReason(info); !reason.isEmpty()) {
        logSkipped(source, reason);
        return CopyResult::skipped;
    }
    if (!info.isDir())
        return copyFileChecked(source, destination);
    if (!QDir().mkpath(destination))
        return CopyResult::failed;
    const QDir dir(source);
    // Hidden and System bring in dot files, broken links and FIFOs as well, so that those which
    // cannot be copied are logged instead of being passed over silently.
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (copyTreeChecked(dir.filePath(name), QDir(destination).filePath(name)) == CopyResult::failed)
            return CopyResult::failed;
    }
    return CopyResult::copied;
}

void removeEntry(const QString &path)
{
    // A link to a folder is removed as a link; without the second test the folder it leads to
    // would be emptied.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Removes what an earlier run that was killed part-way left behind under `prefix` in `folder`.
void sweepTemporaryEntries(const QString &folder, const QString &prefix)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System)) {
        qCInfo(lcApp).noquote() << "[Migration] removing" << dir.filePath(name) << "left by an interrupted run";
        removeEntry(dir.filePath(name));
    }
}

// The sweep at the start of a run finds leftovers by these prefixes, so the names given to
// temporary entries have to begin with them.
const QString kIncomingPrefix = QStringLiteral(".incoming-");
const QString kPartialPrefix = QStringLiteral(".partial-");

} // namespace

LegacyDataMigration::LegacyDataMigration(Folders folders, QString targetFolderName)
    : m_folders(std::move(folders))
    , m_targetFolderName(std::move(targetFolderName))
{
}

// Empty when none of the three files exists. A fresh companion counts as a fresh store: a main
// file from 10:00 with a "-wal" from 10:05 gives 10:05.
std::optional<QDateTime> LegacyDataMigration::storeDate(const QString &folder)
{
    std::optional<QDateTime> latest;
    for (const QString &suffix : kStoreSuffixes) {
        const QFileInfo info(storePath(folder, QLatin1String(kStoreFileName), suffix));
        if (!info.isFile())
            continue;
        const QDateTime modified = info.lastModified();
        if (modified.isValid() && (!latest || modified > *latest))
            latest = modified;
    }
    return latest;
}

// Works in three steps: stage and check the new set, move the old one aside, swap the new one in.
// Until the second step the target's own files are untouched, and a failure after that puts them
// back.
bool LegacyDataMigration::replaceStoreSet(const QString &sourceFolder, const QString &sourceBaseName,
                                          const QString &targetFolder)
{
    const QString storeName = QLatin1String(kStoreFileName);
    // 1. Copy the source set into a private folder beside the target (same file system, so
    //    the final moves are renames) and check it.
    QTemporaryDir incoming(QDir(targetFolder).filePath(kIncomingPrefix + QStringLiteral("XXXXXX")));
    // From here on each return also deletes the staging folder, since QTemporaryDir removes itself
    // when it goes out of scope.
    if (!incoming.isValid()) {
        qCWarning(lcApp).noquote() << "[Migration] cannot create a temporary folder in" << targetFolder;
        return false;
    }
    for (const QString &suffix : kStoreSuffixes) {
        const QString source = storePath(sourceFolder, sourceBaseName, suffix);
        if (!QFileInfo(source).isFile())
            continue;
        // A set is taken whole or not at all: a main file without its journal is another store.
        switch (copyFileChecked(source, storePath(incoming.path(), storeName, suffix))) {
        case CopyResult::copied:
            break;
        // One file that cannot be read gives up the whole set, including companions already
        // staged, and reports it as done.
        case CopyResult::skipped:
            return true;
        case CopyResult::failed:
            return false;
        }
    }
    // This also catches a source without a main file: nothing was staged under that name, so there
    // is no header to read.
    if (!hasSqliteHeader(storePath(incoming.path(), storeName, {}))) {
        logSkipped(storePath(sourceFolder, sourceBaseName, {}), QStringLiteral("not an SQLite store"));
        return true;
    }

    // 2. Move the current set (all three, so no stale companion is paired with the new main
    //    file) into a backup folder.
    QStringList movedAside;
    QString backupFolder;
    // Puts back exactly the files moved so far. The target name is cleared first because
    // QFile::rename does not overwrite.
    const auto restore = [&] {
        for (const QString &suffix : movedAside) {
            QFile::remove(storePath(targetFolder, storeName, suffix));
            QFile::rename(storePath(backupFolder, storeName, suffix), storePath(targetFolder, storeName, suffix));
        }
    };
    for (const QString &suffix : kStoreSuffixes) {
        const QString current = storePath(targetFolder, storeName, suffix);
        if (!QFileInfo::exists(current))
            continue;
        // Created with the first file to be moved, so a target without a store gets no empty
        // backup folder.
        if (backupFolder.isEmpty()) {
            backupFolder = QDir(targetFolder).filePath(
                QStringLiteral("Store backup %1").arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
            // Nothing has been moved at this point, so there is nothing to restore.
            if (!createPrivateDirectory(backupFolder)) {
                qCWarning(lcApp).noquote() << "[Migration] cannot create" << backupFolder;
                return false;
            }
        }
        if (!QFile::rename(current, storePath(backupFolder, storeName, suffix))) {
            qCWarning(lcApp).noquote() << "[Migration] cannot move" << current << "to" << backupFolder;
            restore();
            return false;
        }
        movedAside.append(suffix);
    }

    // 3. Swap the checked set in.
    QStringList movedIn;
    for (const QString &suffix : kStoreSuffixes) {
        const QString staged = storePath(incoming.path(), storeName, suffix);
        if (!QFileInfo::exists(staged))
            continue;
        // On failure the new files already moved in are removed before the old set returns.
        // Restoring alone clears just the names it moved aside: a new "-wal" where the old set had
        // none would stay beside the old main file.
        if (!QFile::rename(staged, storePath(targetFolder, storeName, suffix))) {
            qCWarning(lcApp).noquote() << "[Migration] cannot move the copied store into" << targetFolder;
            for (const QString &done : movedIn)
                QFile::remove(storePath(targetFolder, storeName, done));
            restore();
            return false;
        }
        movedIn.append(suffix);
    }
    if (!backupFolder.isEmpty())
        qCInfo(lcApp).noquote() << "[Migration] replaced store kept in" << backupFolder;
    return true;
}

// A source that is not a folder has nothing to give and counts as done. One failed entry does not
// stop the others; it only turns the result false.
bool LegacyDataMigration::mergeRecordings(const QString &source, const QString &destination)
{
    if (!QFileInfo(source).isDir())
        return true;
    if (!createPrivateDirectory(destination)) {
        qCWarning(lcApp).noquote() << "[Migration] cannot create" << destination;
        return false;
    }
    bool succeeded = true;
    const QDir sourceDir(source);
    const QDir destinationDir(destination);
    for (const QString &name : sourceDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = destinationDir.filePath(name);
        // The second test covers a link to nothing, for which exists() is false; such an entry
        // still occupies the name and is kept.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        // Copied under a temporary name and renamed when whole, so a failed copy never leaves
        // a partial entry that a later run would take for the real one.
        const QString partial = destinationDir.filePath(kPartialPrefix + name);
        // A leftover under this name would make the copy fail, as files are not overwritten.
        removeEntry(partial);
        const CopyResult result = copyTreeChecked(sourceDir.filePath(name), partial);
        // An entry skipped as a whole was given up before anything was written, so there is no
        // partial copy to remove.
        if (result == CopyResult::skipped)
            continue;
        if (result == CopyResult::failed || !QFile::rename(partial, target)) {
            qCWarning(lcApp).noquote() << "[Migration] cannot copy recording" << sourceDir.filePath(name);
            removeEntry(partial);
            succeeded = false;
        }
    }
    return succeeded;
}

// Picks the sibling folder with the latest store date and takes its store if that is newer than
// the target's.
bool LegacyDataMigration::adoptNewestSiblingStore(const QString &target)
{
    const QDir support(m_folders.applicationSupport);
    std::optional<QDateTime> newestDate;
    QString newest;
    for (const QString &name : {QStringLiteral("com.mossgrin.Talvenor"), QStringLiteral("com.mossgrin.Talvenor.debug")}) {
        const QString candidate = support.filePath(name);
        // The target may itself be one of the two names; with the default target name only the
        // debug folder is left as a candidate.
        if (isSameFolder(candidate, target))
            continue;
        const std::optional<QDateTime> date = storeDate(candidate);
        if (date && (!newestDate || *date > *newestDate)) {
            newestDate = date;
            newest = candidate;
        }
    }
    if (!newestDate)
        return true;
    const std::optional<QDateTime> targetDate = storeDate(target);
    // The sibling must be strictly newer. With equal dates the target keeps its store, so an
    // unchanged pair is not copied again.
    if (targetDate && !(*newestDate > *targetDate))
        return true;
    // The date may come from a companion alone, and without a main file there is no store to take.
    if (!QFileInfo(storePath(newest, QLatin1String(kStoreFileName), {})).isFile())
        return true;
    return replaceStoreSet(newest, QLatin1String(kStoreFileName), target);
}

bool LegacyDataMigration::copyLegacyStore(const QString &legacyFolder, const QString &target)
{
    // An older product only fills a gap: a store already present, or adopted earlier in this run,
    // wins whatever its date.
    if (QFileInfo::exists(storePath(target, QLatin1String(kStoreFileName), {})))
        return true;
    // The first of the two names found in the folder is used, and its result is final for that
    // folder.
    for (const QString &baseName : {QStringLiteral("Pemvorth.sqlite"), QStringLiteral("Brevilark.sqlite")}) {
        if (QFileInfo(storePath(legacyFolder, baseName, {})).isFile())
            return replaceStoreSet(legacyFolder, baseName, target);
    }
    return true;
}

bool LegacyDataMigration::run()
{
    if (m_folders.applicationSupport.isEmpty())
        return true;
    const QDir support(m_folders.applicationSupport);
    const QString target = support.filePath(m_targetFolderName);
    // The application folder holds the user's dictations: private to the user from the start.
    if (!createPrivateDirectory(target)) {
        qCWarning(lcApp).noquote() << "[Migration] cannot create" << target;
        return false;
    }
    const QString recordings = QDir(target).filePath(QLatin1String(kRecordingsFolderName));
    sweepTemporaryEntries(target, kIncomingPrefix);
    // The recordings folder may not exist yet; listing it then gives no entries.
    sweepTemporaryEntries(recordings, kPartialPrefix);

    bool succeeded = adoptNewestSiblingStore(target);
    for (const QString &name : {QStringLiteral("com.mossgrin.Talvenor"), QStringLiteral("com.mossgrin.Talvenor.debug")}) {
        const QString candidate = support.filePath(name);
        // The merge stands on the left of `&&`, so it runs even when an earlier step has failed.
        // Recordings are merged whether or not the sibling's store was adopted.
        if (!isSameFolder(candidate, target))
            succeeded = mergeRecordings(QDir(candidate).filePath(QLatin1String(kRecordingsFolderName)), recordings) && succeeded;
    }
    // The order decides between the older products: once the first has supplied a store, the
    // second contributes only recordings.
    QStringList legacyFolders{support.filePath(QStringLiteral("im.pemvorth"))};
    if (!m_folders.home.isEmpty())
        legacyFolders.append(QDir(m_folders.home).filePath(QStringLiteral(".qarnelo.Brevilark")));
    for (const QString &legacy : legacyFolders) {
        succeeded = copyLegacyStore(legacy, target) && succeeded;
        succeeded = mergeRecordings(QDir(legacy).filePath(QLatin1String(kRecordingsFolderName)), recordings) && succeeded;
    }
    return succeeded;
}

} // namespace talvenor
