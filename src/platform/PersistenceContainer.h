#pragma once

#include "platform/StoreStatement.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

struct sqlite3;

namespace talvenor {

// The one persistent store of the program: a SQLite file with its "-wal" and "-shm" side files.
// The schema is a list of forward migrations; migration i brings the store from version i to
// i + 1, and the store's version is kept in the file itself. Opening:
// - creates the folder private to the user (0700) when it is missing;
// - checks every page of the file, and moves a file that is not a sound database aside
//   ("<file>.corrupt", never overwriting an earlier one) and starts an empty store in its place;
// - refuses, and leaves untouched, a store whose version is newer than the migrations know;
// - applies the missing migrations, each in its own transaction.
// A container that did not load answers every operation with its load error.
//
// Damage that shows only later (an operation answered "corrupt" or "not a database") gets the
// same remedy once per run: the file is set aside, an empty store opened in its place, the
// observer told, and the operation run again on the new store.
//
// Thread contract: any thread may call perform(); one operation runs at a time, under the
// container's lock, each in its own transaction.
class PersistenceContainer {
public:
    enum class Access { readWrite, readOnly };
    enum class Mode { read, write };

    // An unreadable file that was moved aside, and why it could not be read.
    struct SetAside {
        QString path;
        StoreError reason;
    };

    struct Options {
        QString directory;
        QString fileName;
        QList<const char *> migrations;
        Access access = Access::readWrite;
        // Told when an operation found the loaded store damaged and the file was set aside, with
        // the failure of opening its replacement, if any. Called on the operation's thread under
        // the container's lock: it must not call back into the container.
        std::function<void(const SetAside &aside, const std::optional<StoreError> &reopenError)> damageSetAside;
    };

    explicit PersistenceContainer(Options options);
    ~PersistenceContainer();
    PersistenceContainer(const PersistenceContainer &) = delete;
    PersistenceContainer &operator=(const PersistenceContainer &) = delete;

    bool isLoaded() const;
    // Why the store did not load; set only when isLoaded() is false.
    std::optional<StoreError> loadError() const;
    // The file that opening moved aside (later damage is told to Options::damageSetAside).
    const std::optional<SetAside> &setAside() const { return m_setAside; }
    QString storePath() const { return m_storePath; }
    int schemaVersion() const { return m_schemaVersion; }
    // Whether the store was given its schema in this run: there was no file, an empty one, or a
    // database without our schema (another program's, say), or damage was set aside and a fresh
    // store opened in its place. Nothing in it then says what the program kept before.
    bool isNewStore() const { return m_isNewStore; }

    // An operation may run twice (see above): it starts from its inputs each time and leaves
    // nothing of a failed run in its outputs.
    using Operation = std::function<std::optional<StoreError>(StoreSession &)>;
    // Runs `operation` in its own transaction: committed when it returns no error, rolled back
    // (leaving the store as it was) when it returns one or the commit fails.
    std::optional<StoreError> perform(Mode mode, const Operation &operation);

    // Hands the pages the connection keeps in memory back to the heap; the next operation reads
    // what it needs from the file again. The cache otherwise grows with the store, up to a few
    // megabytes, even when nothing reads the store for hours. Does nothing while an operation runs.
    void releaseCachedPages();

private:
    struct Closer {
        void operator()(sqlite3 *connection) const;
    };
    using Connection = std::unique_ptr<sqlite3, Closer>;

    std::optional<StoreError> open(Connection &connection) const;
    // Opens the file and brings it to the migrations' version.
    std::optional<StoreError> load(Connection &connection);
    std::optional<StoreError> migrate(StoreSession &session, int fromVersion);
    std::optional<SetAside> moveDamagedFileAside(const StoreError &reason) const;
    std::optional<StoreError> transaction(Mode mode, const Operation &operation);
    // Sets the damaged file aside and opens an empty store in its place; false when it did not
    // (already done once this run, or the store is read-only).
    bool replaceDamagedStore(const StoreError &reason);

    Options m_options;
    QString m_storePath;
    mutable std::mutex m_lock; // one operation at a time on m_connection
    Connection m_connection;
    std::optional<StoreError> m_loadError;
    std::optional<SetAside> m_setAside;
    // Damage is set aside once per run: a fresh store that breaks again points to a failing
    // disk, where setting aside file after file would only fill it.
    bool m_hasReplacedDamagedStore = false;
    int m_schemaVersion = 0;
    // Read from any thread; set while loading, under the lock once the container is shared.
    std::atomic<bool> m_isNewStore = false;
};

} // namespace talvenor
