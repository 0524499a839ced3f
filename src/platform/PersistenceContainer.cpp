#include "platform/PersistenceContainer.h"

#include "platform/PrivateDirectory.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace talvenor {

namespace {

// Waits this long for another connection (another process of the program) to let go.
constexpr int kBusyTimeoutMs = 5000;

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

// Opening reads the first page only; a page damaged further in would fail, much later, every
// operation that touches it, and each new row with them.
std::optional<StoreError> checkEveryPage(StoreSession &session)
{
    StoreError error;
    std::optional<StoreStatement> check = session.prepare("PRAGMA quick_check(1)", &error);
    if (!check)
        return error;
    if (check->step() != StoreStatement::Step::row)
        return check->error();
    const QString verdict = check->text(0);
    if (verdict != QLatin1String("ok"))
        return StoreError::damage(QStringLiteral("database disk image is malformed (%1)").arg(verdict.simplified()));
    return std::nullopt;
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
    std::optional<StoreError> error = load(connection);
    if (error && error->isDamage() && m_options.access == Access::readWrite) {
        connection.reset();
        m_hasReplacedDamagedStore = true;
        m_setAside = moveDamagedFileAside(*error);
        if (m_setAside)
            error = load(connection);
    }
    if (error) {
        m_loadError = error;
        return;
    }
    m_connection = std::move(connection);
}

PersistenceContainer::~PersistenceContainer() = default;

void PersistenceContainer::releaseCachedPages()
{
    // Never waits behind an operation on another thread (the idle release runs on the main
    // thread); that operation's pages are in use anyway, and the next release frees them.
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (lock.owns_lock() && m_connection)
        sqlite3_db_release_memory(m_connection.get());
}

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
    if (auto damage = checkEveryPage(session))
        return damage;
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

std::optional<StoreError> PersistenceContainer::load(Connection &connection)
{
    if (auto failure = open(connection))
        return failure;
    StoreSession session(connection.get());
    StoreError versionError;
    const std::optional<int> version = readVersion(session, &versionError);
    if (!version)
        return versionError;
    const int known = int(m_options.migrations.size());
    if (*version > known) {
        return StoreError{SQLITE_CANTOPEN, QStringLiteral("the store's schema version %1 is newer than this "
                                                          "program's %2; it was left untouched")
                                               .arg(*version)
                                               .arg(known)};
    }
    if (*version < known) {
        if (m_options.access == Access::readOnly) {
            return StoreError{SQLITE_READONLY, QStringLiteral("the read-only store needs migrating from "
                                                              "schema version %1 to %2")
                                                   .arg(*version)
                                                   .arg(known)};
        }
        if (auto failure = migrate(session, *version))
            return failure;
        if (*version == 0)
            m_isNewStore = true;
    }
    m_schemaVersion = known;
    return std::nullopt;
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

std::optional<PersistenceContainer::SetAside> PersistenceContainer::moveDamagedFileAside(const StoreError &reason) const
{
    QString aside = m_storePath + QStringLiteral(".corrupt");
    for (int n = 1; QFile::exists(aside) || QFile::exists(aside + QStringLiteral("-wal")); ++n)
        aside = m_storePath + QStringLiteral(".corrupt-%1").arg(n);
    if (!QFile::rename(m_storePath, aside))
        return std::nullopt;
    QFile::rename(m_storePath + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    // The shared-memory index is rebuilt from the log; it holds nothing of its own.
    QFile::remove(m_storePath + QStringLiteral("-shm"));
    return SetAside{aside, reason};
}

bool PersistenceContainer::isLoaded() const
{
    std::lock_guard locker(m_lock);
    return m_connection != nullptr;
}

std::optional<StoreError> PersistenceContainer::loadError() const
{
    std::lock_guard locker(m_lock);
    return m_loadError;
}

std::optional<StoreError> PersistenceContainer::perform(Mode mode, const Operation &operation)
{
    std::lock_guard locker(m_lock);
    if (!m_connection)
        return m_loadError.value_or(StoreError{SQLITE_CANTOPEN, QStringLiteral("the store is not loaded")});
    std::optional<StoreError> failure = transaction(mode, operation);
    if (failure && failure->isDamage() && replaceDamagedStore(*failure))
        failure = transaction(mode, operation); // the same operation, on the fresh store
    return failure;
}

bool PersistenceContainer::replaceDamagedStore(const StoreError &reason)
{
    if (m_hasReplacedDamagedStore || m_options.access != Access::readWrite)
        return false;
    m_hasReplacedDamagedStore = true;
    // Closed before the files move: closing the last connection checkpoints and removes the
    // log by its name, which would then be the fresh store's.
    m_connection.reset();
    const std::optional<SetAside> aside = moveDamagedFileAside(reason);
    Connection connection;
    std::optional<StoreError> reopenError = load(connection);
    if (reopenError)
        m_loadError = reopenError;
    else
        m_connection = std::move(connection);
    if (aside && m_options.damageSetAside)
        m_options.damageSetAside(*aside, reopenError);
    return m_connection != nullptr;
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
