#pragma once

#include "platform/StoreStatement.h"

#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

struct sqlite3;

namespace talvenor {

// The one persistent store of the program: a SQLite file with its "-wal" and "-shm" side files.
// The schema is a list of forward migrations; migration i brings the store from version i to
// i + 1, and the store's version is kept in the file itself. Opening:
// - creates the folder private to the user (0700) when it is missing;
// - moves a file that is not a readable database aside ("<file>.corrupt", never overwriting an
//   earlier one) and starts an empty store in its place;
// - refuses, and leaves untouched, a store whose version is newer than the migrations know;
// - applies the missing migrations, each in its own transaction.
// A container that did not load answers every operation with its load error.
//
// Thread contract: any thread may call perform(); one operation runs at a time, under the
// container's lock, each in its own transaction.
class PersistenceContainer {
public:
    enum class Access { readWrite, readOnly };
    enum class Mode { read, write };

    struct Options {
        QString directory;
        QString fileName;
        QList<const char *> migrations;
        Access access = Access::readWrite;
    };

    explicit PersistenceContainer(Options options);
    ~PersistenceContainer();
    PersistenceContainer(const PersistenceContainer &) = delete;
    PersistenceContainer &operator=(const PersistenceContainer &) = delete;

    bool isLoaded() const { return m_connection != nullptr; }
    // Why the store did not load; set only when isLoaded() is false.
    const std::optional<StoreError> &loadError() const { return m_loadError; }
    // An unreadable file that opening moved aside, and why it could not be read.
    struct SetAside {
        QString path;
        StoreError reason;
    };
    const std::optional<SetAside> &setAside() const { return m_setAside; }
    QString storePath() const { return m_storePath; }
    int schemaVersion() const { return m_schemaVersion; }

    using Operation = std::function<std::optional<StoreError>(StoreSession &)>;
    // Runs `operation` in its own transaction: committed when it returns no error, rolled back
    // (leaving the store as it was) when it returns one or the commit fails.
    std::optional<StoreError> perform(Mode mode, const Operation &operation);

private:
    struct Closer {
        void operator()(sqlite3 *connection) const;
    };
    using Connection = std::unique_ptr<sqlite3, Closer>;

    std::optional<StoreError> open(Connection &connection) const;
    std::optional<StoreError> migrate(StoreSession &session, int fromVersion);
    void moveDamagedFileAside(const StoreError &reason);
    std::optional<StoreError> transaction(Mode mode, const Operation &operation);

    Options m_options;
    QString m_storePath;
    std::mutex m_lock; // one operation at a time on m_connection
    Connection m_connection;
    std::optional<StoreError> m_loadError;
    std::optional<SetAside> m_setAside;
    int m_schemaVersion = 0;
};

} // namespace talvenor
