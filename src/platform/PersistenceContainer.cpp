#include "platform/PersistenceContainer.h"

#include "platform/PrivateDirectory.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace talvenor {

namespace {

// Waits this long for another connection (another process of the program) to let go.
constexpr int kBusyTimeoutMs = 5000;

bool isDamaged(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::optional<int> readVersion(StoreSession &session, StoreError *error)
{
    // Reading the schema as well as the header catches a file whose first page is intact but
    // whose schema is not.
    std::optional<StoreStatement> schema = session.prepare("SELECT count(*) FROM sqlite_master", error);
    if (!schema)
        return std::nullopt;
    if (schema->step() != StoreStatement::Step::row) {
        *error = schema->error();
        return std::nullopt;
    }
    std::optional<StoreStatement> version = session.prepare("PRAGMA user_version", error);
    if (!version)
        return std::nullopt;
    if (version->step() != StoreStatement::Step::row) {
        *error = version->error();
        return std::nullopt;
    }
    return int(version->integer(0));
}

} // namespace

void PersistenceContainer::Closer::operator()(sqlite3 *connection) const
{
    sqlite3_close_v2(connection);
}

PersistenceContainer::PersistenceContainer(Options options)
    : m_options(std::move(options))
    , m_storePath(QDir(m_options.directory).filePath(m_options.fileName))
{
    if (m_options.access == Access::readWrite)
        createPrivateDirectory(m_options.directory); // a failure shows when the file is opened

    Connection connection;
    std::optional<StoreError> error = open(connection);
    if (error && isDamaged(error->code) && m_options.access == Access::readWrite) {
        connection.reset();
        moveDamagedFileAside(*error);
        error = open(connection);
    }
    if (error) {
        m_loadError = error;
        return;
    }

    StoreSession session(connection.get());
    StoreError versionError;
    const std::optional<int> version = readVersion(session, &versionError);
    if (!version) {
        m_loadError = versionError;
        return;
    }
    const int known = int(m_options.migrations.size());
    if (*version > known) {
        m_loadError = StoreError{SQLITE_CANTOPEN, QStringLiteral("the store's schema version %1 is newer than this "
                                                                 "program's %2; it was left untouched")
                                                      .arg(*version)
                                                      .arg(known)};
        return;
    }
    if (*version < known) {
        if (m_options.access == Access::readOnly) {
            m_loadError = StoreError{SQLITE_READONLY, QStringLiteral("the read-only store needs migrating from "
                                                                     "schema version %1 to %2")
                                                          .arg(*version)
                                                          .arg(known)};
            return;
        }
        if (auto failure = migrate(session, *version)) {
            m_loadError = failure;
            return;
        }
    }
    m_schemaVersion = known;
    m_connection = std::move(connection);
}

PersistenceContainer::~PersistenceContainer() = default;

std::optional<StoreError> PersistenceContainer::open(Connection &connection) const
{
    const int flags = m_options.access == Access::readOnly ? SQLITE_OPEN_READONLY
                                                           : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3 *raw = nullptr;
    const int result = sqlite3_open_v2(QFile::encodeName(m_storePath).constData(), &raw,
                                       flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    connection.reset(raw);
    if (result != SQLITE_OK)
        return StoreError{result, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(result))};
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);

    StoreSession session(raw);
    StoreError error;
    if (!readVersion(session, &error))
        return error;
    if (m_options.access == Access::readWrite) {
        // Write-ahead logging lets a reader go on while another operation writes; NORMAL
        // synchronisation is durable across a crash of the program in that mode.
        for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
            if (auto failure = session.execute(pragma))
                return failure;
        }
    }
    return session.execute("PRAGMA foreign_keys=ON");
}

std::optional<StoreError> PersistenceContainer::migrate(StoreSession &session, int fromVersion)
{
    for (int version = fromVersion; version < int(m_options.migrations.size()); ++version) {
        if (auto failure = session.execute("BEGIN IMMEDIATE"))
            return failure;
        std::optional<StoreError> failure = session.execute(m_options.migrations[version]);
        if (!failure) {
            // The version is our own integer, not outside input; a pragma takes no parameters.
            const QByteArray bump = "PRAGMA user_version=" + QByteArray::number(version + 1);
            failure = session.execute(bump.constData());
        }
        if (!failure)
            failure = session.execute("COMMIT");
        if (failure) {
            session.execute("ROLLBACK");
            return failure;
        }
    }
    return std::nullopt;
}

void PersistenceContainer::moveDamagedFileAside(const StoreError &reason)
{
    QString aside = m_storePath + QStringLiteral(".corrupt");
    for (int n = 1; QFile::exists(aside) || QFile::exists(aside + QStringLiteral("-wal")); ++n)
        aside = m_storePath + QStringLiteral(".corrupt-%1").arg(n);
    if (!QFile::rename(m_storePath, aside))
        return;
    m_setAside = SetAside{aside, reason};
    QFile::rename(m_storePath + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    // The shared-memory index is rebuilt from the log; it holds nothing of its own.
    QFile::remove(m_storePath + QStringLiteral("-shm"));
}

std::optional<StoreError> PersistenceContainer::perform(Mode mode, const Operation &operation)
{
    std::lock_guard locker(m_lock);
    if (!m_connection)
        return m_loadError.value_or(StoreError{SQLITE_CANTOPEN, QStringLiteral("the store is not loaded")});
    return transaction(mode, operation);
}

std::optional<StoreError> PersistenceContainer::transaction(Mode mode, const Operation &operation)
{
    StoreSession session(m_connection.get());
    // A writer takes the write lock up front, so it never fails half-way on an upgrade.
    if (auto failure = session.execute(mode == Mode::write ? "BEGIN IMMEDIATE" : "BEGIN"))
        return failure;
    std::optional<StoreError> failure = operation(session);
    if (!failure)
        failure = session.execute("COMMIT");
    if (failure)
        session.execute("ROLLBACK");
    return failure;
}

} // namespace talvenor
