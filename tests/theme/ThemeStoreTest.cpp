/*
 * Runs ThemeStore against a real temporary folder and a real preference file, and judges it by
 * what ends up in the library, on disk and in the preferences. The fixture owns the folder, the
 * preferences and a file system that can be told to fail, and builds a store over them on request.
 * Building another store over the same state stands for the next program start, so whatever a test
 * prepares beforehand is what the constructor finds. Two further tests look at the packages the
 * build itself ships and need its resources folder to be filled.
 */
#include "ThemeFixtures.h"
#include "ThemeTestFiles.h"

#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeError.h"
#include "theme/ThemeFileSystem.h"
#include "theme/ThemePackage.h"
#include "theme/ThemePreferenceKeys.h"
#include "theme/ThemeStore.h"
#include "theme/ThemeValidationError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// Real file work, with single operations made to fail on demand.
class FailingFileSystem : public ThemeFileSystem {
public:
    // The flags are read at the moment of the call and the store works on this very object, so a
    // test can set one after the store was built and clear it again before a retry.
    bool failsCopy = false;
    bool failsMove = false;
    bool failsRemove = false;

    void copyFolder(const QString &from, const QString &to) override
    {
        // Throwing before the base call means a failed copy leaves nothing at the destination. The
        // two overrides below keep the same order, so a refused move or removal leaves the files
        // as they were.
        if (failsCopy)
            throw ThemeFileError(QStringLiteral("Could not copy: disk full"));
        ThemeFileSystem::copyFolder(from, to);
    }
    void moveFile(const QString &from, const QString &to) override
    {
        if (failsMove)
            throw ThemeFileError(QStringLiteral("Could not move: interrupted"));
        ThemeFileSystem::moveFile(from, to);
    }
    void removeFile(const QString &path) override
    {
        if (failsRemove)
            throw ThemeFileError(QStringLiteral("Could not remove: busy"));
        ThemeFileSystem::removeFile(path);
    }
};

// Reads the package from the build's output, so the build must have put default.tlvtheme there
// before a store can be started.
ThemeRecord bundledDefaultTheme()
{
    return builtInDefaultTheme::record(buildDir() + QStringLiteral("/resources/Themes/default.tlvtheme"));
}

// A small valid theme with its own id and name.
ThemeDefinition themeNamed(const QString &id)
{
    ThemeDefinition definition = defaultThemeDefinition();
    definition.id = id;
    // The upper-case name lets a test tell a name from an id: "sunset" becomes "SUNSET".
    definition.name = id.toUpper();
    return definition;
}

// Writes without going through the store, so a test can give a file a name that differs from the
// id inside it.
void writeTheme(const QString &path, const ThemeDefinition &definition)
{
    themePackage::write(definition, {}, std::nullopt, path);
}

// Keeps the library's own order, so comparing the result with a list checks the order as well.
QStringList ids(const QList<ThemeRecord> &themes)
{
    QStringList list;
    for (const ThemeRecord &record : themes)
        list.append(record.id());
    return list;
}

QStringList folderEntries(const QString &path)
{
    // Hidden files are included because the scheme mark and the temporaries of an install begin
    // with a dot; without them a leftover would go unnoticed.
    QStringList entries = QDir(path).entryList(QDir::Files | QDir::Hidden);
    // Sorting goes by character and not by number, so a10.tlvtheme comes before a9.tlvtheme in the
    // expected lists.
    entries.sort();
    return entries;
}

class ThemeStoreTest : public ::testing::Test {
protected:
    // Must stay the first member: the preference path and the themes path are built from it, and
    // being destroyed last it outlives the preferences kept inside it.
    QTemporaryDir m_root;
    PreferenceStore m_defaults{m_root.filePath(QStringLiteral("preferences.json"))};
    FailingFileSystem m_files;
    // Just a path. The folder is not created here, so a test that does not make it begins like a
    // new installation.
    QString m_themes = m_root.filePath(QStringLiteral("app/Themes"));
    // Taken over when start() builds a store, so a test that wants shipped themes fills it before
    // that call.
    QStringList m_preinstall;

    // Assigning the result to an existing store variable builds the new store before the old one
    // is destroyed, so the two overlap for a moment on the same folder and preferences.
    std::unique_ptr<ThemeStore> start(bool resetsEarlierScheme = false)
    {
        // The fixed clock makes the time in a backup folder's name predictable: 17 December 2026,
        // 04:05:06 is written as 20261217-040506.
        return std::make_unique<ThemeStore>(ThemeStore::Dependencies{
            .defaults = m_defaults,
            .files = m_files,
            .themesDirectory = m_themes,
            .defaultTheme = bundledDefaultTheme(),
            .preinstallPackages = m_preinstall,
            .resetsEarlierScheme = resetsEarlierScheme,
            .now = [] { return QDateTime(QDate(2026, 12, 17), QTime(4, 5, 6)); },
        });
    }

    QString themeFile(const QString &name) const { return QDir(m_themes).filePath(name); }
};

TEST_F(ThemeStoreTest, AFreshInstallationInstallsTheShippedThemesOnce)
{
    QTemporaryDir bundleRoot;
    QDir().mkpath(bundleRoot.filePath(QStringLiteral("Themes")));
    writeTheme(bundleRoot.filePath(QStringLiteral("Themes/b.tlvtheme")), themeNamed(QStringLiteral("b")));
    writeTheme(bundleRoot.filePath(QStringLiteral("Themes/a10.tlvtheme")), themeNamed(QStringLiteral("a10")));
    writeTheme(bundleRoot.filePath(QStringLiteral("Themes/a9.tlvtheme")), themeNamed(QStringLiteral("a9")));
    QFile::copy(buildDir() + QStringLiteral("/resources/Themes/default.tlvtheme"),
                bundleRoot.filePath(QStringLiteral("Themes/default.tlvtheme")));
    // The paths come back in numeric order, a9 before a10, while the ids recorded in the
    // preferences below are in character order, a10 before a9. The fourth path is the default
    // theme's package.
    m_preinstall = ThemeStore::builtInPackagePaths(Bundle({bundleRoot.path()}));
    ASSERT_EQ(m_preinstall.size(), 4);
    EXPECT_TRUE(m_preinstall[0].endsWith("a9.tlvtheme"));
    EXPECT_TRUE(m_preinstall[1].endsWith("a10.tlvtheme"));

    auto store = start(true);
    // The default theme was among the packages but is not recorded as installed, and no
    // default.tlvtheme appears in the themes folder: it is served from the bundle.
    EXPECT_EQ(m_defaults.value("Talvenor.preinstalledThemeIDsV3").toStringList(), (QStringList{"a10", "a9", "b"}));
    const QStringList library = ids(store->themes());
    ASSERT_EQ(library.size(), 4);
    EXPECT_EQ(library.front(), "default");
    EXPECT_EQ(store->themes().front().provenance, ThemeProvenance::bundled);
    // Compared as a set because the order after the leading default theme is not part of what this
    // test promises.
    EXPECT_EQ(QSet<QString>(library.begin() + 1, library.end()), (QSet<QString>{"a9", "a10", "b"}));
    EXPECT_EQ(store->themes().back().provenance, ThemeProvenance::installed);
    EXPECT_EQ(store->selectedThemeID(), "default");
    EXPECT_EQ(folderEntries(m_themes), (QStringList{".theme-scheme-3", "a10.tlvtheme", "a9.tlvtheme", "b.tlvtheme"}));

    // Removed by the user, a shipped theme stays removed; forgetting the record brings it back.
    store->removeTheme(QStringLiteral("b"));
    // The recorded ids, not the files present, decide what is installed: b is still on the record,
    // so its missing file is not put back.
    store = start(true);
    EXPECT_FALSE(ids(store->themes()).contains("b"));
    m_defaults.remove("Talvenor.preinstalledThemeIDsV3");
    store = start(true);
    EXPECT_TRUE(ids(store->themes()).contains("b"));
}

TEST_F(ThemeStoreTest, TheOlderSelectionMovesThenTheFirstResetSelectsTheDefault)
{
    // The theme "ocean" has no package here, so a default selection alone would not tell a reset
    // from the fallback for a missing theme. The two flags show that both steps ran.
    m_defaults.setValue("Talvenor.selectedSkinID", "ocean");
    auto store = start(true);
    EXPECT_FALSE(m_defaults.contains("Talvenor.selectedSkinID"));
    EXPECT_EQ(m_defaults.value("Talvenor.themeSelectionMigrationV1Done"), QVariant(true));
    EXPECT_EQ(m_defaults.value("Talvenor.themeSchemaV3ResetDone"), QVariant(true));
    EXPECT_EQ(store->selectedThemeID(), "default");
    // There was no themes folder to keep, so no backup is made and no backup location is recorded.
    EXPECT_FALSE(m_defaults.contains("Talvenor.themeSchemaV2BackupURL"));
}

TEST_F(ThemeStoreTest, AFailedBackupOfTheEarlierFolderIsRetriedAtTheNextStart)
{
    QDir().mkpath(m_themes);
    writeTheme(themeFile(QStringLiteral("ocean.tlvtheme")), themeNamed(QStringLiteral("ocean")));
    // Marks the older move of the selection as done, so the stored "ocean" is the selection the
    // reset has to deal with.
    m_defaults.setValue("Talvenor.themeSelectionMigrationV1Done", true);
    m_defaults.setValue("Talvenor.selectedThemeID", "ocean");

    // The backup is made by copying the folder. When the copy throws, the reset must stop before
    // it deletes a theme, changes the selection or sets its flag, since the unset flag is what
    // brings the next start back to it.
    m_files.failsCopy = true;
    auto store = start(true);
    EXPECT_FALSE(m_defaults.contains("Talvenor.themeSchemaV3ResetDone"));
    EXPECT_EQ(store->selectedThemeID(), "ocean");
    EXPECT_TRUE(QFile::exists(themeFile(QStringLiteral("ocean.tlvtheme"))));

    m_files.failsCopy = false;
    store = start(true);
    EXPECT_EQ(m_defaults.value("Talvenor.themeSchemaV3ResetDone"), QVariant(true));
    EXPECT_EQ(store->selectedThemeID(), "default");
    EXPECT_FALSE(QFile::exists(themeFile(QStringLiteral("ocean.tlvtheme"))));
    const QString backup = m_defaults.value("Talvenor.themeSchemaV2BackupURL").toString();
    // The name carries the fixture's clock followed by a further part that is not fixed, hence the
    // comparison of the beginning alone.
    EXPECT_TRUE(QFileInfo(backup).fileName().startsWith("Themes-v2-backup-20261217-040506-"));
    EXPECT_TRUE(QFile::exists(QDir(backup).filePath(QStringLiteral("ocean.tlvtheme"))));
    // The backup lies beside the themes folder and not in it, so its packages are not read back
    // into the library.
    EXPECT_EQ(QFileInfo(backup).absolutePath(), QFileInfo(m_themes).absolutePath());
}

// The reset's flag lives in the settings file, which can be lost (a damaged one is set aside and
// the settings start empty): the folder itself says it is of the current scheme, so its themes
// are backed up and removed once, not once per damage. A folder reset before it carried the
// mark gets it at the next start.
TEST_F(ThemeStoreTest, LostSettingsDoNotResetAThemesFolderOfTheCurrentSchemeAgain)
{
    // Looks in the parent of the themes folder, where backups are put; the number of entries is
    // the number of resets that backed something up.
    const auto backups = [this] {
        return QDir(QFileInfo(m_themes).absolutePath())
            .entryList({QStringLiteral("Themes-v2-backup-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    // A failed assertion in here leaves the lambda and not the test, so the test would carry on
    // with some keys still set.
    const auto loseSettings = [this] {
        for (const QString &key : m_defaults.keys())
            ASSERT_TRUE(m_defaults.remove(key));
    };
    struct Case {
        const char *what;
        // True sets up a folder that exists without the mark while the preferences say the reset
        // is done; false lets the store create the folder itself.
        bool resetBeforeTheMark;
    };
    for (const Case &c : {Case{"a folder this build reset", false}, Case{"a folder reset by an earlier build", true}}) {
        SCOPED_TRACE(c.what);
        // Also succeeds on the first pass, when the folder does not exist yet, because removing an
        // absent folder counts as success.
        ASSERT_TRUE(QDir(m_themes).removeRecursively());
        loseSettings();
        if (c.resetBeforeTheMark) {
            ASSERT_TRUE(QDir().mkpath(m_themes));
            m_defaults.setValue("Talvenor.themeSchemaV3ResetDone", true);
        }
        auto store = start(true);
        writeTheme(themeFile(QStringLiteral("mine.tlvtheme")), themeNamed(QStringLiteral("mine")));
        // The file was written behind the store's back, so it has to be read in before the theme
        // can be selected.
        store->reload();
        store->selectTheme(QStringLiteral("mine"));
        // Ends the first run before the next one starts, so the two stores do not overlap here.
        store.reset();
        // Also the first start after the mark came.
        start(true);

        // Two losses in a row show that the folder keeps its mark after the first one. If the flag
        // alone decided, the first start here would already have moved "mine" into a backup.
        for (int damage = 0; damage < 2; ++damage) {
            loseSettings();
            store = start(true);
            EXPECT_TRUE(backups().isEmpty()) << backups().join(u' ').toStdString();
            EXPECT_TRUE(ids(store->themes()).contains(QStringLiteral("mine")));
            EXPECT_EQ(m_defaults.value("Talvenor.themeSchemaV3ResetDone"), QVariant(true));
        }
    }

    // A folder of the earlier scheme is still reset, once, and the new folder is marked.
    ASSERT_TRUE(QDir(m_themes).removeRecursively());
    // An existing folder with neither mark nor flag is what counts as the earlier scheme. The
    // theme is written before the start, so there is something to back up.
    ASSERT_TRUE(QDir().mkpath(m_themes));
    writeTheme(themeFile(QStringLiteral("ocean.tlvtheme")), themeNamed(QStringLiteral("ocean")));
    loseSettings();
    start(true);
    EXPECT_EQ(backups().size(), 1);
    // The theme has gone to the backup and the mark is the one file left, which keeps the next
    // start from resetting again.
    EXPECT_EQ(folderEntries(m_themes), QStringList{QStringLiteral(".theme-scheme-3")});
}

TEST_F(ThemeStoreTest, TemporariesOfInterruptedInstallsAreClearedAtStart)
{
    QDir().mkpath(m_themes);
    // A temporary is recognised by its name, a dot and a UUID before the extension. Its content is
    // a valid package here, so being readable does not save it.
    const QString leftover =
        themeFile(u'.' + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tlvtheme"));
    writeTheme(leftover, themeNamed(QStringLiteral("half")));
    // Begins with a dot too but has no UUID, so it is a theme like others and must be kept and
    // listed.
    writeTheme(themeFile(QStringLiteral(".hidden.tlvtheme")), themeNamed(QStringLiteral("hidden")));
    auto store = start();
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_EQ(ids(store->themes()), (QStringList{"default", "hidden"}));
}

TEST_F(ThemeStoreTest, AnInterruptedInstallLeavesThePreviousThemeAndNoTemporary)
{
    auto store = start();
    ThemeRecord record{themeNamed(QStringLiteral("sunset")), ThemeProvenance::installed, {}, std::nullopt};
    store->installTheme(record, false);
    // Taken before the failing install, so the later comparison is with the bytes of the first
    // version.
    const QByteArray installed = readFileBytes(themeFile(QStringLiteral("sunset.tlvtheme")));

    record.definition.name = QStringLiteral("Sunset Two");
    // The new package is written under a temporary name and then moved over the old one. A failing
    // move therefore strikes after the writing, when there is a temporary to clean up and the old
    // file is still whole.
    m_files.failsMove = true;
    EXPECT_THROW(store->installTheme(record, true), ThemeFileError);
    EXPECT_EQ(folderEntries(m_themes), QStringList{"sunset.tlvtheme"});
    EXPECT_EQ(readFileBytes(themeFile(QStringLiteral("sunset.tlvtheme"))), installed);
    // The library in memory must not run ahead of the disk: it still shows the name from the first
    // install.
    EXPECT_EQ(store->themes().back().definition.name, "SUNSET");

    // A definition the rules refuse leaves nothing either.
    m_files.failsMove = false;
    // "two" is refused as a version, which ends the install with a validation error where the case
    // above ended with a file error.
    record.definition.version = QStringLiteral("two");
    EXPECT_THROW(store->installTheme(record, true), ThemeValidationError);
    EXPECT_EQ(folderEntries(m_themes), QStringList{"sunset.tlvtheme"});
}

TEST_F(ThemeStoreTest, InstallRefusesAnExistingThemeUnlessReplacingAndThenSwapsTheFile)
{
    auto store = start();
    ThemeRecord record = maximalThemeRecord();
    const ThemeRecord &installed = store->installTheme(record, false);
    EXPECT_EQ(installed.definition, record.definition);
    EXPECT_EQ(installed.provenance, ThemeProvenance::installed);
    EXPECT_EQ(installed.fontAsset, record.fontAsset);

    record.definition.name = QStringLiteral("Replaced");
    try {
        // Refused because the id is taken; that the name has changed makes no difference.
        store->installTheme(record, false);
        FAIL() << "installed";
    } catch (const ThemeValidationError &error) {
        EXPECT_EQ(error.message(), "Theme already exists.");
    }
    // The file is named after the id, whose own dot is kept: maximal.theme_1 gives
    // maximal.theme_1.tlvtheme.
    EXPECT_EQ(folderEntries(m_themes), QStringList{"maximal.theme_1.tlvtheme"});
    EXPECT_EQ(store->installTheme(record, true).definition.name, "Replaced");
    EXPECT_EQ(ids(store->themes()), (QStringList{"default", "maximal.theme_1"}));
    EXPECT_EQ(folderEntries(m_themes), QStringList{"maximal.theme_1.tlvtheme"});

    // Permission to replace does not extend to the default id, which is refused with a message of
    // its own.
    record.definition.id = QStringLiteral("default");
    try {
        store->installTheme(record, true);
        FAIL() << "installed";
    } catch (const ThemeValidationError &error) {
        EXPECT_EQ(error.message(), "Default Theme cannot be replaced.");
    }
}

TEST_F(ThemeStoreTest, RemovalDeletesTheFileTheThemeCameFromBeforeTheSelectionMoves)
{
    QDir().mkpath(m_themes);
    // The file name and the id differ on purpose. A store that derived the path from the id would
    // look for bar.tlvtheme and leave foo.tlvtheme behind, to return at the next start.
    writeTheme(themeFile(QStringLiteral("foo.tlvtheme")), themeNamed(QStringLiteral("bar")));
    auto store = start();
    store->selectTheme(QStringLiteral("bar"));

    // With the file still there the theme is still installed, so neither the selection in memory
    // nor the stored one may move to the default.
    m_files.failsRemove = true;
    EXPECT_THROW(store->removeTheme(QStringLiteral("bar")), ThemeFileError);
    EXPECT_EQ(store->selectedThemeID(), "bar");
    EXPECT_EQ(m_defaults.value("Talvenor.selectedThemeID"), QVariant("bar"));

    m_files.failsRemove = false;
    store->removeTheme(QStringLiteral("bar"));
    EXPECT_FALSE(QFile::exists(themeFile(QStringLiteral("foo.tlvtheme"))));
    EXPECT_EQ(store->selectedThemeID(), "default");
    EXPECT_EQ(ids(store->themes()), QStringList{"default"});

    for (const auto &[id, message] : {std::pair{"default", "Default Theme cannot be removed."},
                                      std::pair{"missing", "Theme is not installed."}}) {
        try {
            store->removeTheme(QString::fromLatin1(id));
            // Records the failure without leaving the test, so the second id is still tried.
            ADD_FAILURE() << id;
        } catch (const ThemeValidationError &error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(message));
        }
    }
}

TEST_F(ThemeStoreTest, ReloadKeepsOneEntryAnIdAndDeletesAnInstalledDefault)
{
    QDir().mkpath(m_themes);
    // Two files claim one id; the library must show it once, and which file wins is left open.
    writeTheme(themeFile(QStringLiteral("one.tlvtheme")), themeNamed(QStringLiteral("twin")));
    writeTheme(themeFile(QStringLiteral("two.tlvtheme")), themeNamed(QStringLiteral("twin")));
    writeTheme(themeFile(QStringLiteral("impostor.tlvtheme")), themeNamed(QStringLiteral("default")));
    // Nothing can be read from this file, so its name alone marks it as an installed default. The
    // impostor above is the opposite case, found by the id inside it.
    QFile broken(themeFile(QStringLiteral("default.tlvtheme")));
    broken.open(QIODevice::WriteOnly);
    broken.write("not a package");
    broken.close();
    QFile other(themeFile(QStringLiteral("notes.txt")));
    other.open(QIODevice::WriteOnly);
    other.close();

    // The files are closed before this point, so their content is on disk when the store reads the
    // folder.
    auto store = start();
    EXPECT_EQ(ids(store->themes()), (QStringList{"default", "twin"}));
    EXPECT_FALSE(QFile::exists(themeFile(QStringLiteral("impostor.tlvtheme"))));
    EXPECT_FALSE(QFile::exists(themeFile(QStringLiteral("default.tlvtheme"))));
    EXPECT_TRUE(QFile::exists(themeFile(QStringLiteral("notes.txt"))));
}

TEST_F(ThemeStoreTest, ASelectionWithoutItsPackageFallsBackToTheDefault)
{
    m_defaults.setValue("Talvenor.themeSelectionMigrationV1Done", true);
    m_defaults.setValue("Talvenor.selectedThemeID", "gone");
    auto store = start();
    EXPECT_EQ(store->selectedThemeID(), "default");
    // The fallback is also written back, so the next start does not meet the missing theme again.
    EXPECT_EQ(m_defaults.value("Talvenor.selectedThemeID"), QVariant("default"));
    EXPECT_EQ(store->selectedTheme().provenance, ThemeProvenance::bundled);
    try {
        store->selectTheme(QStringLiteral("gone"));
        FAIL() << "selected";
    } catch (const ThemeValidationError &error) {
        EXPECT_EQ(error.message(), "Theme is not installed.");
    }
}

// The program's library reads its folder on a worker: the constructor returns with the Default
// Theme alone and the kept selection, and what is not a regular file in the folder (a FIFO that
// would wait for a writer for ever) neither blocks nor joins the library.
TEST_F(ThemeStoreTest, TheStartUpReadRunsOnTheWorkerAndPassesOverFilesThatAreNotPackages)
{
    QDir().mkpath(m_themes);
    writeTheme(themeFile(QStringLiteral("ink.tlvtheme")), themeNamed(QStringLiteral("ink")));
    // Opening a FIFO for reading waits until a writer appears, and none does here. The second name
    // has a leading dot, so the pass over hidden files is covered too.
    for (const char *name : {"x.tlvtheme", ".x.tlvtheme"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(themeFile(QLatin1String(name))).constData(), 0600), 0);
    m_defaults.setValue(QLatin1String(themekeys::kThemeSelectionMigrationDone), true);
    m_defaults.setValue(QLatin1String(themekeys::kSelectedThemeId), QStringLiteral("ink"));

    ThemeStore store(ThemeStore::Dependencies{
        .defaults = m_defaults,
        .files = m_files,
        .themesDirectory = m_themes,
        .defaultTheme = bundledDefaultTheme(),
        .preinstallPackages = {},
        .now = [] { return QDateTime(); },
        .readsInBackground = true,
    });
    // No events have been processed yet, so the worker's result cannot have been taken over,
    // however fast the reading was.
    EXPECT_FALSE(store.isLoaded());
    EXPECT_EQ(ids(store.themes()), QStringList{"default"});
    EXPECT_EQ(store.selectedThemeID(), "ink") << "kept until its theme has been read";
    // The stored id and the theme in use differ for now: the id stays "ink" while the default
    // theme stands in for it.
    EXPECT_EQ(store.selectedTheme().id(), "default");

    // Attached before events are processed, so the one signal that announces the loaded library is
    // counted.
    QSignalSpy changes(&store, &ThemeStore::themesChanged);
    // Bounds the wait to 60 seconds; each pass hands up to 50 milliseconds to the event loop,
    // through which the result arrives.
    const QDeadlineTimer deadline(60'000);
    while (!store.isLoaded() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(store.isLoaded());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(ids(store.themes()), (QStringList{"default", "ink"}));
    EXPECT_EQ(store.selectedTheme().id(), "ink");
    EXPECT_TRUE(QFileInfo(themeFile(QStringLiteral("x.tlvtheme"))).exists()) << "left as it was";
}

// "<id>.tlvtheme" is the package's file name: the longest id the rules let through installs.
TEST_F(ThemeStoreTest, TheLongestThemeIdInstallsUnderItsFileName)
{
    auto store = start();
    // 246 characters and the 9 of ".tlvtheme" make 255, the usual limit for a file name. One more
    // character in the id would make a name such file systems refuse.
    const QString id(246, u'a');
    EXPECT_EQ(store->installTheme({themeNamed(id), ThemeProvenance::installed, {}, std::nullopt}, false).id(), id);
    EXPECT_TRUE(QFileInfo::exists(themeFile(id + QStringLiteral(".tlvtheme"))));
}

TEST(BuiltInDefaultTheme, TheBuildShipsItAsABundledPackage)
{
    // Two roots are given because the resources are spread over the source tree and the build's
    // output; the default package is in the latter.
    const Bundle bundle({sourceDir() + QStringLiteral("/resources"), buildDir() + QStringLiteral("/resources")});
    const ThemeRecord record = builtInDefaultTheme::record(builtInDefaultTheme::packagePath(bundle));
    EXPECT_EQ(record.id(), "default");
    EXPECT_EQ(record.provenance, ThemeProvenance::bundled);
    // Ties the shipped package to the definition in code: a change to one without the other fails
    // here.
    EXPECT_EQ(record.definition, defaultThemeDefinition());

    QTemporaryDir empty;
    try {
        builtInDefaultTheme::packagePath(Bundle({empty.path()}));
        FAIL() << "found";
    } catch (const ThemeValidationError &error) {
        EXPECT_EQ(error.message(), "Built-in Default Theme package is missing.");
    }
    const QString other = empty.filePath(QStringLiteral("other.tlvtheme"));
    // A valid package, so the refusal below is about its id and not about its content.
    writeTheme(other, themeNamed(QStringLiteral("other")));
    try {
        builtInDefaultTheme::record(other);
        FAIL() << "read";
    } catch (const ThemeValidationError &error) {
        EXPECT_EQ(error.message(), "Built-in Default Theme package must use the default ID.");
    }
}

// Themes ship beside the Default Theme, so a new installation offers choices: each reads (the
// package reader runs every rule) under the id its file is named by, with a name of its own.
TEST(BuiltInDefaultTheme, TheBuildShipsFurtherThemesThatPassTheRules)
{
    const QStringList packages =
        ThemeStore::builtInPackagePaths(Bundle({sourceDir() + QStringLiteral("/resources"), buildDir() + QStringLiteral("/resources")}));
    QStringList shippedIds;
    QSet<QString> names;
    for (const QString &package : packages) {
        SCOPED_TRACE(package.toStdString());
        // Declared outside the assertion because the assertion's statement has a scope of its own
        // and the record is needed after it.
        ThemeRecord record;
        ASSERT_NO_THROW(record = themePackage::read(package));
        // Strips the last extension and nothing more, so an id that contains dots would still
        // match.
        EXPECT_EQ(record.id(), QFileInfo(package).completeBaseName());
        EXPECT_FALSE(names.contains(record.definition.name));
        names.insert(record.definition.name);
        // The default theme is left out of the list but its name has been checked, so no other
        // theme can share it.
        if (record.id() != QLatin1String(ThemeStore::kDefaultThemeId))
            shippedIds.append(record.id());
    }
    // Follows the order of the paths. A theme added to or dropped from the shipped ones has to be
    // changed here as well.
    EXPECT_EQ(shippedIds, (QStringList{"cinder", "fern", "frost", "graphite"}));
}

} // namespace
