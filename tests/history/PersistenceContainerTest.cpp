/*
 * Runs the persistence container against real SQLite files in temporary folders, so that what one
 * container writes can be read back by the next one opened on the same path. Most tests build a
 * small store with one Note table, change it through write operations and read it back in id
 * order. An operation is a callback that gets a session and returns an optional error, where an
 * empty optional means success. Several tests depend on order: a container has to be destroyed,
 * and its file closed, before the file is altered, compared byte for byte or opened with another
 * list of migrations.
 */
#include "history/PersistenceController.h"
#include "platform/PersistenceContainer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <future>
#include <thread>

#include <sys/stat.h>

using namespace talvenor;
using talvenor::testing::readFileBytes;

namespace {

// The two steps go into a migration list in this order, since the second alters the table the
// first makes. A store opened with only the first counts as older than one opened with both, which
// reports schema version 2.
constexpr const char *kCreateNotes = "CREATE TABLE Note (id INTEGER PRIMARY KEY, body TEXT)";
constexpr const char *kAddTitle = "ALTER TABLE Note ADD COLUMN title TEXT";

// Builds options for a store named Notes.sqlite in the given folder. The migration list is what
// varies between tests: a shorter or longer one on the same folder plays the part of an older or
// newer program. The set-aside callback stays empty, and a test that wants to hear of damage
// assigns its own before it makes the container.
PersistenceContainer::Options notesOptions(const QString &folder, QList<const char *> migrations)
{
    return {.directory = folder,
            .fileName = QStringLiteral("Notes.sqlite"),
            .migrations = std::move(migrations),
            .access = PersistenceContainer::Access::readWrite,
            .damageSetAside = {}};
}

// Gives back the error, if there was one, so callers assert false for an insert that has to
// succeed and true for one that has to be refused.
std::optional<StoreError> insertNote(PersistenceContainer &container, const QString &body)
{
    return container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        StoreError error;
        auto statement = session.prepare("INSERT INTO Note (body) VALUES (?1)", &error);
        if (!statement)
            return std::optional(error);
        statement->bind(1, body);
        return statement->run();
    });
}

// Reads the bodies in the order they were inserted. The result of the operation is dropped and the
// loop stops at anything that is not a row, so a failed read also comes out as a short or empty
// list; callers for whom that matters check that the store is loaded or look for known rows.
QStringList notes(PersistenceContainer &container)
{
    QStringList bodies;
    container.perform(PersistenceContainer::Mode::read, [&](StoreSession &session) {
        StoreError error;
        auto statement = session.prepare("SELECT body FROM Note ORDER BY id", &error);
        if (!statement)
            return std::optional(error);
        while (statement->step() == StoreStatement::Step::row)
            bodies.append(statement->text(0));
        return std::optional<StoreError>();
    });
    return bodies;
}

TEST(PersistenceContainerTest, AFirstOpenMakesAPrivateFolderAndAnEmptyStoreOfEveryEntity)
{
    QTemporaryDir dir;
    // Neither of the two nested folders exists yet, so opening the store has to make both.
    const QString folder = dir.filePath(QStringLiteral("data/com.example"));
    PersistenceController controller(folder);
    ASSERT_TRUE(controller.container().isLoaded());
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("Talvenor.sqlite"))));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask strips the file type bits from the mode, leaving only the permissions: full access
    // for the owner and none for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const auto failure = controller.container().perform(PersistenceContainer::Mode::read, [](StoreSession &session) {
        // Preparing a statement fails when its table is missing, so this loop checks that each
        // table exists as well as that it holds no rows. A wrong count is reported with the query
        // as its message, which names the table at fault.
        for (const char *sql : {"SELECT count(*) FROM Recording", "SELECT count(*) FROM TranscriptionResult",
                                "SELECT count(*) FROM ContextSnapshot", "SELECT count(*) FROM UserProfile"}) {
            StoreError error;
            auto statement = session.prepare(sql, &error);
            if (!statement)
                return std::optional(error);
            if (statement->step() != StoreStatement::Step::row || statement->integer(0) != 0)
                return std::optional(StoreError{0, QString::fromLatin1(sql)});
        }
        return std::optional<StoreError>();
    });
    // The message is only evaluated when the expectation fails, which is when the optional holds
    // an error to read from.
    EXPECT_FALSE(failure) << failure->message.toStdString();
}

TEST(PersistenceContainerTest, ValuesOnlyEverReachTheStoreAsBoundParameters)
{
    QTemporaryDir dir;
    PersistenceContainer container(notesOptions(dir.path(), {kCreateNotes}));
    // Pasted between quotes into the insert, this text would close the string after the x, drop
    // the table and turn the rest into a comment. Bound as a parameter it is a plain value, and
    // has to come back character for character.
    const QString hostile = QStringLiteral("x'); DROP TABLE Note; --");
    ASSERT_FALSE(insertNote(container, hostile));
    ASSERT_FALSE(insertNote(container, QStringLiteral("second")));
    EXPECT_EQ(notes(container), (QStringList{hostile, QStringLiteral("second")}));
}

TEST(PersistenceContainerTest, AFailedOperationLeavesNothingOfItselfBehind)
{
    QTemporaryDir dir;
    PersistenceContainer container(notesOptions(dir.path(), {kCreateNotes}));
    // The first insert succeeds by itself and the second names a table that does not exist. The
    // error returned at the end has to undo the first insert too, which the empty list below
    // shows.
    const auto failure = container.perform(PersistenceContainer::Mode::write, [](StoreSession &session) {
        if (auto error = session.execute("INSERT INTO Note (body) VALUES ('kept only if committed')"))
            return error;
        return session.execute("INSERT INTO Missing VALUES (1)");
    });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(notes(container).isEmpty());
    // The next operation starts clean: nothing of the failed one is committed with it.
    ASSERT_FALSE(insertNote(container, QStringLiteral("later")));
    EXPECT_EQ(notes(container), QStringList{QStringLiteral("later")});
}

// Writes 1000 rows of 1000 characters, about 1,000,000 bytes of text, and reads them all to fill
// the cache. SQLite's count of memory in use has to fall by more than 512,000 bytes on release.
// That count covers the whole process, so other SQLite work running between the two readings would
// disturb it.
TEST(PersistenceContainerTest, ReleasedCachedPagesGoBackToTheHeapAndTheRowsAreReadAgainFromTheFile)
{
    QTemporaryDir dir;
    PersistenceContainer container(notesOptions(dir.path(), {kCreateNotes}));
    const QString body(1000, QLatin1Char('n'));
    ASSERT_FALSE(container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        StoreError error;
        auto statement = session.prepare("INSERT INTO Note (body) VALUES (?1)", &error);
        if (!statement)
            return std::optional(error);
        for (int i = 0; i < 1000; ++i) {
            statement->bind(1, body);
            if (auto failure = statement->run())
                return failure;
            // SQLite refuses new bindings on a statement that was stepped and not reset, so the
            // next round could not bind its body without this.
            statement->reset();
        }
        return std::optional<StoreError>();
    }));
    ASSERT_EQ(notes(container).size(), 1000); // every page of the table is now in the cache

    const sqlite3_int64 cached = sqlite3_memory_used();
    container.releaseCachedPages();
    // The table alone is a megabyte; most of it was cached.
    EXPECT_LT(sqlite3_memory_used(), cached - 500 * 1024);
    // With the cached pages released, this read has to fetch the rows again, and their number and
    // the last body show that nothing was lost.
    const QStringList again = notes(container);
    ASSERT_EQ(again.size(), 1000);
    EXPECT_EQ(again.constLast(), body);
}

TEST(PersistenceContainerTest, ReleasingCachedPagesDoesNotWaitForAnOperationOnAnotherThread)
{
    QTemporaryDir dir;
    PersistenceContainer container(notesOptions(dir.path(), {kCreateNotes}));
    ASSERT_FALSE(insertNote(container, QStringLiteral("kept")));
    // Two signals fix the order of the threads: the first tells that the operation is inside the
    // store, the second lets it leave.
    std::promise<void> entered;
    std::promise<void> finish;
    std::thread operation([&] {
        container.perform(PersistenceContainer::Mode::read, [&](StoreSession &) {
            entered.set_value();
            finish.get_future().wait();
            return std::optional<StoreError>();
        });
    });
    // Without this wait the release could run before the operation has begun and would prove
    // nothing.
    entered.get_future().wait();
    // Returns while the operation still holds the store (a wait here would never end).
    container.releaseCachedPages();
    finish.set_value();
    // A thread has to be joined before its object is destroyed, or the program terminates; it also
    // uses the promises above by reference.
    operation.join();
    EXPECT_EQ(notes(container), QStringList{QStringLiteral("kept")});
}

TEST(PersistenceContainerTest, AnOlderStoreIsMigratedForwardAndKeepsItsRows)
{
    QTemporaryDir dir;
    {
        // The inner scope closes this store, at the first schema, before the longer list opens the
        // same file.
        PersistenceContainer first(notesOptions(dir.path(), {kCreateNotes}));
        ASSERT_FALSE(insertNote(first, QStringLiteral("old row")));
    }
    // Only the second step may run here: creating the Note table again would fail, as it already
    // exists.
    PersistenceContainer second(notesOptions(dir.path(), {kCreateNotes, kAddTitle}));
    ASSERT_TRUE(second.isLoaded());
    EXPECT_EQ(second.schemaVersion(), 2);
    EXPECT_EQ(notes(second), QStringList{QStringLiteral("old row")});
    // The update names the added column, so it succeeds only if the migration really changed the
    // table and not just the version number.
    EXPECT_FALSE(second.perform(PersistenceContainer::Mode::write, [](StoreSession &session) {
        return session.execute("UPDATE Note SET title = body");
    }));
}

// A store is new when nothing in its file was ours: the history's housekeeping must not read
// its emptiness as "no take was ever kept".
TEST(PersistenceContainerTest, AStoreIsNewOnlyWhenItsFileHeldNoSchemaOfOurs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Notes.sqlite"));
    // Each call opens the same path anew. In the two checks below the container is a temporary
    // that is gone at the end of its statement, so the second open finds a closed file with the
    // first one's schema.
    const auto opened = [&] { return std::make_unique<PersistenceContainer>(notesOptions(dir.path(), {kCreateNotes})); };
    EXPECT_TRUE(opened()->isNewStore()) << "no file";
    EXPECT_FALSE(opened()->isNewStore()) << "our own store, opened again";

    struct Case {
        const char *what;
        // Puts the file into the state the case describes. It returns nothing because the fatal
        // assertions used inside need a function without a result.
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"an empty file",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
         }},
        {"another program's database",
         [&] {
             // The case before left a store with our schema at this path, so it is removed first
             // and the new database holds the Contact table alone.
             QFile::remove(path);
             sqlite3 *other = nullptr;
             ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(other, "CREATE TABLE Contact (name TEXT); INSERT INTO Contact VALUES ('Ada')",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(other);
         }},
        {"a damaged file, set aside",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // This makes 2100 bytes of text that do not begin with SQLite's file header, so the
             // file cannot be read as a database.
             file.write(QByteArray("not a database at all").repeated(100));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.leave();
        // Lives for one round only, so the file is closed before the next case replaces it.
        const auto container = opened();
        ASSERT_TRUE(container->isLoaded());
        EXPECT_TRUE(container->isNewStore());
        EXPECT_TRUE(notes(*container).isEmpty());
    }
}

TEST(PersistenceContainerTest, AStoreFromANewerVersionIsRefusedAndLeftUntouched)
{
    QTemporaryDir dir;
    {
        PersistenceContainer newer(notesOptions(dir.path(), {kCreateNotes, kAddTitle}));
        ASSERT_FALSE(insertNote(newer, QStringLiteral("from the future")));
    }
    const QString path = dir.filePath(QStringLiteral("Notes.sqlite"));
    // Taken after the newer store has closed, so the comparison further down covers a finished
    // file that only the refused open and the refused insert could have changed.
    const QByteArray before = readFileBytes(path);
    {
        PersistenceContainer older(notesOptions(dir.path(), {kCreateNotes}));
        EXPECT_FALSE(older.isLoaded());
        ASSERT_TRUE(older.loadError());
        EXPECT_TRUE(older.loadError()->message.contains(QStringLiteral("newer")));
        // True means an error came back: a store that did not load has to refuse the operation.
        EXPECT_TRUE(insertNote(older, QStringLiteral("refused")));
    }
    EXPECT_EQ(readFileBytes(path), before);
    PersistenceContainer again(notesOptions(dir.path(), {kCreateNotes, kAddTitle}));
    EXPECT_EQ(notes(again), QStringList{QStringLiteral("from the future")});
}

TEST(PersistenceContainerTest, DamageAnOperationMeetsIsSetAsideOnceAndTheOperationRunsOnAFreshStore)
{
    QTemporaryDir dir;
    // Declared before the container, whose callback writes to it by reference, so that it outlives
    // the container.
    QList<PersistenceContainer::SetAside> told;
    PersistenceContainer::Options options = notesOptions(dir.path(), {kCreateNotes});
    // Called with where the old file went and why. The second argument is the error from opening
    // the fresh store, and is empty when that worked.
    options.damageSetAside = [&](const PersistenceContainer::SetAside &aside, const std::optional<StoreError> &reopen) {
        told.append(aside);
        EXPECT_FALSE(reopen);
    };
    PersistenceContainer container(options);
    ASSERT_FALSE(insertNote(container, QStringLiteral("in the damaged file")));

    // The first run of the operation meets the damage; the second lands on the new store.
    int runs = 0;
    const auto outcome = container.perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
        // The damage is only reported, not real: the file stays intact, which is why its row can
        // be read back from the set-aside copy below.
        if (++runs == 1)
            return std::optional(StoreError::damage(QStringLiteral("database disk image is malformed")));
        return session.execute("INSERT INTO Note (body) VALUES ('after')");
    });
    EXPECT_FALSE(outcome);
    // One run that met the damage and one repeat on the fresh store. An operation can therefore be
    // called twice, and anything it changes outside the store, like this counter, changes twice.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(notes(container), QStringList{QStringLiteral("after")});
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].path, dir.filePath(QStringLiteral("Notes.sqlite.corrupt")));
    EXPECT_TRUE(told[0].reason.isDamage());
    {
        // Opens the set-aside file under its new name, read-only and with the same migrations, to
        // show that the old rows were moved and not deleted.
        PersistenceContainer aside({.directory = dir.path(),
                                    .fileName = QStringLiteral("Notes.sqlite.corrupt"),
                                    .migrations = {kCreateNotes},
                                    .access = PersistenceContainer::Access::readOnly,
                                    .damageSetAside = {}});
        EXPECT_EQ(notes(aside), QStringList{QStringLiteral("in the damaged file")});
    }

    // Damage again in the same run is only reported: no second file is set aside.
    runs = 0;
    const auto again = container.perform(PersistenceContainer::Mode::read, [&](StoreSession &) {
        ++runs;
        return std::optional(StoreError::damage(QStringLiteral("malformed again")));
    });
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isDamage());
    // No repeat this time: the error goes straight back to the caller, the callback stays silent
    // and the store in use keeps its row.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(told.size(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Notes.sqlite.corrupt-1"))));
    EXPECT_EQ(notes(container), QStringList{QStringLiteral("after")});
}

} // namespace
