/*
 * Tests that drive the data migration over throwaway folder trees: a test plants store files and
 * recordings in source folders, runs the migration, then compares what lies in the target folder
 * byte for byte. The first fixture calls the migration directly and looks at its return value and
 * the files. The second goes through the preference bootstrap, so it also sees the flags that
 * decide whether the next launch tries again. Age is set through file modification times, and copy
 * failures are forced by lowering the process's file size limit. The order matters: sources are
 * written at full size before that limit applies.
 */
#include "app/AppPreferences.h"
#include "app/LegacyDataMigration.h"
#include "app/PreferenceBootstrap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace talvenor;

namespace {

// Folder names under the support folder. The first is the migration's target and also names the
// preferences in the bootstrap tests; the second is a source.
constexpr auto kRelease = "com.mossgrin.Talvenor";
constexpr auto kDebug = "com.mossgrin.Talvenor.debug";

// Builds a file that starts like a store and carries a marker telling which source it came from.
// The size is a minimum: "release" gives 16 + 7 = 23 bytes, padded with dots to 64, while a marker
// longer than the size is kept whole.
QByteArray sqliteBytes(const QByteArray &marker, int size = 64)
{
    // The length is given because the header ends in a NUL byte, at which a constructor without a
    // length would stop, leaving 15 bytes.
    QByteArray bytes("SQLite format 3\0", 16);
    bytes += marker;
    bytes.resize(std::max<qsizetype>(size, bytes.size()), '.');
    return bytes;
}

// Creates missing parent folders, so a test can name any depth of path. A failed assertion here
// leaves this helper but not the calling test. Without a time, the file keeps the moment of
// writing.
void writeFile(const QString &path, const QByteArray &content, std::optional<QDateTime> modified = std::nullopt)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    file.flush(); // or closing would stamp the file with the current time again
    if (modified)
        file.setFileTime(*modified, QFileDevice::FileModificationTime);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A fixed moment, so which store is newer depends on the offsets a test adds and not on how fast
// its files were written.
const QDateTime kBase = QDateTime::fromString("2026-01-10T10:00:00Z", Qt::ISODate);

// GoogleTest builds a new fixture for each test, so each one starts with its own empty root. The
// path helpers create nothing; a folder exists once writeFile, makeLink or the migration has made
// it.
class DataMigration : public ::testing::Test {
protected:
    QString support(const QString &relative = {}) const { return QDir(m_root.filePath("data")).filePath(relative); }
    QString home(const QString &relative = {}) const { return QDir(m_root.filePath("home")).filePath(relative); }
    QString target(const QString &relative = {}) const { return QDir(support(kRelease)).filePath(relative); }
    // Each call uses a new migration object, so nothing is carried over in memory between runs.
    bool migrate() { return LegacyDataMigration({support(), home()}).run(); }
    QStringList backups() const { return QDir(target()).entryList({"Store backup *"}, QDir::Dirs); }

    QTemporaryDir m_root;
};

TEST_F(DataMigration, NewerDebugStoreReplacesTheTargetSetAndTheOldSetIsKept)
{
    writeFile(target("Talvenor.sqlite"), sqliteBytes("release"), kBase);
    writeFile(target("Talvenor.sqlite-wal"), "release-wal", kBase);
    // On its own this main file is two hours older than the target. The companion below, 60
    // seconds newer than the target, is what makes the set win, so comparing main files alone
    // would fail here.
    writeFile(support(QString(kDebug) + "/Talvenor.sqlite"), sqliteBytes("debug"), kBase.addSecs(-7200));
    // The newest of the three files decides the store's age.
    writeFile(support(QString(kDebug) + "/Talvenor.sqlite-shm"), "debug-shm", kBase.addSecs(60));

    ASSERT_TRUE(migrate());

    EXPECT_EQ(readFile(target("Talvenor.sqlite")), sqliteBytes("debug"));
    EXPECT_EQ(readFile(target("Talvenor.sqlite-shm")), "debug-shm");
    // No stale companion is left beside the new main file.
    EXPECT_FALSE(QFileInfo::exists(target("Talvenor.sqlite-wal")));
    // This has to stop the test, because first() below needs a non-empty list.
    ASSERT_EQ(backups().size(), 1);
    const QString backup = QDir(target()).filePath(backups().first());
    EXPECT_EQ(readFile(QDir(backup).filePath("Talvenor.sqlite")), sqliteBytes("release"));
    EXPECT_EQ(readFile(QDir(backup).filePath("Talvenor.sqlite-wal")), "release-wal");
    // The source is only copied.
    EXPECT_EQ(readFile(support(QString(kDebug) + "/Talvenor.sqlite")), sqliteBytes("debug"));
    // Names with a leading dot are hidden, so without the Hidden filter this list would be empty
    // even if a staging folder remained.
    EXPECT_TRUE(QDir(target()).entryList({".incoming-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
}

TEST_F(DataMigration, OlderOrEquallyOldDebugStoreLeavesTheTargetAlone)
{
    writeFile(target("Talvenor.sqlite"), sqliteBytes("release"), kBase);
    // Exactly the target's time: a tie must count as not newer, or the current store would be
    // swapped for no gain.
    writeFile(support(QString(kDebug) + "/Talvenor.sqlite"), sqliteBytes("debug"), kBase);
    ASSERT_TRUE(migrate());
    EXPECT_EQ(readFile(target("Talvenor.sqlite")), sqliteBytes("release"));
    EXPECT_TRUE(backups().isEmpty());
}

TEST_F(DataMigration, CompanionsWithoutAMainFileAreNotAdopted)
{
    writeFile(support(QString(kDebug) + "/Talvenor.sqlite-wal"), "wal only", kBase);
    // Finding nothing to adopt is a success, not a failure to be tried again.
    ASSERT_TRUE(migrate());
    EXPECT_FALSE(QFileInfo::exists(target("Talvenor.sqlite")));
    EXPECT_FALSE(QFileInfo::exists(target("Talvenor.sqlite-wal")));
}

// Three main files compete, and the marker found in the target tells which was taken. The chosen
// set is renamed on the way: Pemvorth.sqlite-wal arrives as Talvenor.sqlite-wal, since a companion
// has to share its main file's name.
TEST_F(DataMigration, LegacyStorePrefersTheSiblingsNameAndNeverReplacesAnExistingStore)
{
    writeFile(support("im.pemvorth/Pemvorth.sqlite"), sqliteBytes("pemvorth"));
    writeFile(support("im.pemvorth/Pemvorth.sqlite-wal"), "pemvorth-wal");
    writeFile(support("im.pemvorth/Brevilark.sqlite"), sqliteBytes("brevilark-in-sibling"));
    writeFile(home(".qarnelo.Brevilark/Brevilark.sqlite"), sqliteBytes("brevilark"));

    ASSERT_TRUE(migrate());

    EXPECT_EQ(readFile(target("Talvenor.sqlite")), sqliteBytes("pemvorth"));
    EXPECT_EQ(readFile(target("Talvenor.sqlite-wal")), "pemvorth-wal");
    EXPECT_FALSE(QFileInfo::exists(target("Talvenor.sqlite-shm")));
    EXPECT_TRUE(QFileInfo::exists(support("im.pemvorth/Pemvorth.sqlite")));
}

TEST_F(DataMigration, PredecessorStoreIsCopiedWhenNothingElseExists)
{
    writeFile(home(".qarnelo.Brevilark/Brevilark.sqlite"), sqliteBytes("brevilark"));
    writeFile(home(".qarnelo.Brevilark/Brevilark.sqlite-shm"), "shm");
    ASSERT_TRUE(migrate());
    EXPECT_EQ(readFile(target("Talvenor.sqlite")), sqliteBytes("brevilark"));
    EXPECT_EQ(readFile(target("Talvenor.sqlite-shm")), "shm");
    // The folder that now holds the user's dictations is theirs alone.
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(target()).constData(), &folder), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: everything for the
    // owner, nothing for group or others.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(DataMigration, RecordingsMergeNeverOverwrites)
{
    writeFile(target("Recordings/same.m4a"), "target version");
    writeFile(support(QString(kDebug) + "/Recordings/same.m4a"), "debug version");
    writeFile(support(QString(kDebug) + "/Recordings/debug-only.m4a"), "debug only");
    writeFile(support("im.pemvorth/Recordings/nested/clip.m4a"), "nested clip");
    // The same name as in the debug folder with other content. As nothing is overwritten,
    // whichever folder is merged first wins, so this pins the debug folder ahead of this one.
    writeFile(home(".qarnelo.Brevilark/Recordings/debug-only.m4a"), "older product");

    ASSERT_TRUE(migrate());

    EXPECT_EQ(readFile(target("Recordings/same.m4a")), "target version");
    EXPECT_EQ(readFile(target("Recordings/debug-only.m4a")), "debug only");
    EXPECT_EQ(readFile(target("Recordings/nested/clip.m4a")), "nested clip");
    EXPECT_TRUE(QDir(target("Recordings")).entryList({".partial-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST_F(DataMigration, NoApplicationSupportFolderMigratesNothing)
{
    // Built directly because migrate() passes a real support path. The empty path must end the run
    // as a success without creating the target.
    EXPECT_TRUE(LegacyDataMigration({QString(), home()}).run());
    EXPECT_FALSE(QFileInfo::exists(target()));
}

TEST_F(DataMigration, CorruptNewerStoreKeepsTheCurrentOneAndIsNotRetried)
{
    writeFile(target("Talvenor.sqlite"), sqliteBytes("release"), kBase);
    // An hour newer than the target, so age alone would select it; its content is what has to rule
    // it out.
    writeFile(support(QString(kDebug) + "/Talvenor.sqlite"), "not an sqlite file", kBase.addSecs(3600));

    // No later attempt could make it a store.
    EXPECT_TRUE(migrate());

    EXPECT_EQ(readFile(target("Talvenor.sqlite")), sqliteBytes("release"));
    EXPECT_TRUE(backups().isEmpty());
}

// Makes a symbolic link at path that points to the second argument. That file need not exist,
// which is how tests get an entry that can't be read.
void makeLink(const QString &path, const QString &to)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(QFile::link(to, path)) << path.toStdString();
}

TEST_F(DataMigration, EntriesThatCanNeverBeCopiedAreSkippedAndTheRestIsCopied)
{
    const QString recordings = support(QString(kDebug) + "/Recordings/");
    writeFile(recordings + "kept.m4a", "kept");
    makeLink(recordings + "gone.m4a", m_root.filePath("deleted.m4a"));
    writeFile(recordings + "nested/clip.m4a", "nested clip");
    // A second dangling link, one level down, checks that a bad entry inside a folder costs
    // neither that folder nor its other files.
    makeLink(recordings + "nested/gone.m4a", m_root.filePath("deleted.m4a"));

    EXPECT_TRUE(migrate());

    EXPECT_EQ(readFile(target("Recordings/kept.m4a")), "kept");
    EXPECT_EQ(readFile(target("Recordings/nested/clip.m4a")), "nested clip");
    // QDir leaves out broken links unless System is given, so without it a copied link would go
    // unnoticed. The list is sorted by name, hence the fixed order.
    EXPECT_EQ(QDir(target("Recordings")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              (QStringList{"kept.m4a", "nested"}));
    EXPECT_EQ(QDir(target("Recordings/nested")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{"clip.m4a"});
}

TEST_F(DataMigration, AFifoAmongTheRecordingsIsSkippedWithoutWaitingForAWriter)
{
    const QString recordings = support(QString(kDebug) + "/Recordings/");
    writeFile(recordings + "kept.m4a", "kept");
    // Opening a FIFO for reading blocks until someone opens it for writing, so a migration that
    // tried to would hang the test. The write above has already created the folder that mkfifo
    // needs.
    ASSERT_EQ(::mkfifo(QFile::encodeName(recordings + "pipe").constData(), 0600), 0);
    EXPECT_TRUE(migrate());
    EXPECT_EQ(QDir(target("Recordings")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{"kept.m4a"});
}

// No source holds anything here, so the sweep must happen even when there is nothing to copy. The
// finished clip beside the leftovers has to survive.
TEST_F(DataMigration, TemporaryFoldersLeftByAKilledRunAreSwept)
{
    writeFile(target(".incoming-x/Talvenor.sqlite"), sqliteBytes("half"));
    writeFile(target("Recordings/.partial-clip.m4a"), "half a clip");
    writeFile(target("Recordings/.partial-folder/a.m4a"), "half a folder");
    writeFile(target("Recordings/clip.m4a"), "whole clip");

    EXPECT_TRUE(migrate());

    EXPECT_TRUE(QDir(target()).entryList({".incoming-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_EQ(QDir(target("Recordings")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"clip.m4a"});
}

// A write limit makes the copy itself fail part-way (this works even for root, which ignores
// file permissions).
class FileSizeLimit {
public:
    // The limit covers the whole process, including preference files saved while it is in force,
    // so it must leave room for those.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // By default this signal ends the process. Ignored, an oversized write returns an error
        // instead, so it is set before the limit drops.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        // Only the soft limit changes. Lowering the hard one could not be undone by an
        // unprivileged process, and the destructor needs to restore it.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the handler, so no write can meet the low limit with the
        // signal active.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

// The data stage's launches over one set of folders.
class DataStage : public ::testing::Test {
protected:
    QString support(const QString &relative = {}) const { return QDir(m_root.filePath("data")).filePath(relative); }
    QString target(const QString &relative = {}) const { return QDir(support(kRelease)).filePath(relative); }
    // Stands for one start of the program: the bootstrap is new each time, while the folders and
    // preferences persist between calls.
    void launch()
    {
        PreferenceBootstrap(m_preferences.shared(), m_preferences.standard(), m_preferences.migrationDomains(),
                            LegacyDataMigration::Folders{support(), m_root.filePath("home")},
                            [] { return QStringList{"en"}; }, {})
            .run();
    }
    QVariant flag(const char *key) { return m_preferences.shared().value(key); }

    QTemporaryDir m_root;
    // Declared after m_root because members are initialised in declaration order and this one
    // takes its path from it.
    AppPreferences m_preferences{m_root.filePath("config"), kRelease};
};

constexpr auto kDataDone = "Talvenor.legacyDataMigrationV1Done";
constexpr auto kSettingsDone = "Talvenor.sharedStorageMigrationV1Done";

TEST_F(DataStage, FailedCopyKeepsTheCurrentStoreAndIsRetriedAtTheNextLaunch)
{
    writeFile(target("Talvenor.sqlite"), sqliteBytes("current", 1000), kBase);
    writeFile(support(QString(kDebug) + "/Talvenor.sqlite"), sqliteBytes("newer", 200000), kBase.addSecs(3600));
    {
        // The block ends the limit before the second launch. At 100000 bytes the 200000-byte store
        // fails part-way, while small preference files still fit.
        FileSizeLimit limit(100000);
        launch();
    }
    // Compared inside EXPECT_TRUE, so a failure doesn't print both contents, up to 200000 bytes
    // each.
    EXPECT_TRUE(readFile(target("Talvenor.sqlite")) == sqliteBytes("current", 1000));
    EXPECT_FALSE(m_preferences.shared().contains(kDataDone));
    // The settings and the other stages are recorded by their own flags.
    EXPECT_EQ(flag(kSettingsDone), QVariant(true));
    EXPECT_EQ(flag("Talvenor.installationDefaultsV1Done"), QVariant(true));
    EXPECT_TRUE(QDir(target()).entryList({".incoming-*"}, QDir::Dirs | QDir::Hidden).isEmpty());

    launch();
    EXPECT_TRUE(readFile(target("Talvenor.sqlite")) == sqliteBytes("newer", 200000));
    EXPECT_EQ(flag(kDataDone), QVariant(true));
}

TEST_F(DataStage, FailuresThatPersistEndTheStageAfterThreeLaunches)
{
    writeFile(target("Talvenor.sqlite"), sqliteBytes("current", 1000), kBase);
    writeFile(support(QString(kDebug) + "/Talvenor.sqlite"), sqliteBytes("newer", 200000), kBase.addSecs(3600));
    FileSizeLimit limit(100000);
    for (int launchNumber = 1; launchNumber <= 3; ++launchNumber) {
        // Checked before each launch: the flag must still be absent after one and after two
        // failures, and appears after the third.
        EXPECT_FALSE(m_preferences.shared().contains(kDataDone)) << launchNumber;
        launch();
    }
    // Here the flag means the stage has given up, not that the data arrived; the current store is
    // still in place.
    EXPECT_EQ(flag(kDataDone), QVariant(true));
    EXPECT_TRUE(readFile(target("Talvenor.sqlite")) == sqliteBytes("current", 1000));
}

TEST_F(DataStage, AnEntryThatCanNeverBeCopiedDoesNotKeepTheStageOpen)
{
    writeFile(support(QString(kDebug) + "/Recordings/kept.m4a"), "kept");
    makeLink(support(QString(kDebug) + "/Recordings/gone.m4a"), m_root.filePath("deleted.m4a"));
    launch();
    EXPECT_EQ(flag(kDataDone), QVariant(true));
    EXPECT_EQ(flag(kSettingsDone), QVariant(true));
    EXPECT_EQ(readFile(target("Recordings/kept.m4a")), "kept");
}

TEST_F(DataStage, AnInstallationThatCopiedItsDataBeforeTheStageHadItsOwnFlagIsNotCopiedAgain)
{
    // Then the settings flag was written only once the data was in place.
    ASSERT_TRUE(m_preferences.shared().setValue(kSettingsDone, true));
    writeFile(support(QString(kDebug) + "/Recordings/deleted-by-the-user.m4a"), "old");
    launch();
    EXPECT_FALSE(QFileInfo::exists(target("Recordings/deleted-by-the-user.m4a")));
}

// Calls the merge directly, without flags or stores. The 300000-byte file breaks the limit and the
// small one doesn't, so one failure must make the result false without keeping the other file from
// being copied.
TEST(DataMigrationBootstrap, FailedRecordingCopyLeavesNoPartialEntry)
{
    QTemporaryDir root;
    const QString source = root.filePath("source");
    const QString destination = root.filePath("destination");
    writeFile(QDir(source).filePath("big.m4a"), QByteArray(300000, 'a'));
    writeFile(QDir(source).filePath("small.m4a"), "small");
    {
        FileSizeLimit limit(100000);
        EXPECT_FALSE(LegacyDataMigration::mergeRecordings(source, destination));
    }
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"small.m4a"});
    // The second merge finds small.m4a in place, which is no failure, and copies the file that was
    // left out.
    EXPECT_TRUE(LegacyDataMigration::mergeRecordings(source, destination));
    EXPECT_EQ(readFile(QDir(destination).filePath("big.m4a")).size(), 300000);
}

} // namespace
