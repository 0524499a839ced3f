/*
 * Wraps SQLite statements so that failures come back as StoreError values with a readable message.
 * A session prepares a statement; the caller then binds parameters, steps through the rows, reads
 * their columns (numbered from 0) and resets the statement to run it again. A failed bind is
 * remembered and surfaces at the next step, so callers need not check each one. Statements borrow
 * the connection, which must outlive them.
 */
#include "platform/StoreStatement.h"

#include <sqlite3.h>

namespace talvenor {

namespace {

// sqlite3_errmsg describes the connection's latest call, so this has to run before another call is
// made on it.
StoreError errorOf(sqlite3 *connection, int result)
{
    const char *message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(result);
    return StoreError{result, QString::fromUtf8(message)};
}

} // namespace

bool StoreError::isDamage() const
{
    // The low byte of an extended result code is its primary code: 267 (SQLITE_CORRUPT_VTAB) &
    // 0xff gives 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

StoreError StoreError::damage(const QString &message)
{
    return StoreError{SQLITE_CORRUPT, message};
}

void StoreStatement::Finalizer::operator()(sqlite3_stmt *statement) const
{
    sqlite3_finalize(statement);
}

StoreStatement::StoreStatement(sqlite3 *connection, sqlite3_stmt *statement)
    : m_connection(connection)
    , m_statement(statement)
{
}

StoreStatement::StoreStatement(StoreStatement &&) noexcept = default;
StoreStatement &StoreStatement::operator=(StoreStatement &&) noexcept = default;
StoreStatement::~StoreStatement() = default;

void StoreStatement::noteBind(int result)
{
    // The first failure wins; later binds still run but cannot replace its message.
    if (result != SQLITE_OK && !m_bindError)
        m_bindError = errorOf(m_connection, result);
}

void StoreStatement::bindNull(int index)
{
    noteBind(sqlite3_bind_null(m_statement.get(), index));
}

void StoreStatement::bind(int index, qint64 value)
{
    noteBind(sqlite3_bind_int64(m_statement.get(), index, value));
}

void StoreStatement::bind(int index, double value)
{
    noteBind(sqlite3_bind_double(m_statement.get(), index, value));
}

void StoreStatement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, since utf8 is gone when this function
    // returns.
    noteBind(sqlite3_bind_text64(m_statement.get(), index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                 SQLITE_TRANSIENT, SQLITE_UTF8));
}

void StoreStatement::bind(int index, const std::optional<QString> &value)
{
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

StoreStatement::Step StoreStatement::step()
{
    // A parameter whose bind failed could run as NULL, so the statement is not started at all.
    if (m_bindError) {
        m_stepError = m_bindError;
        return Step::failed;
    }
    const int result = sqlite3_step(m_statement.get());
    if (result == SQLITE_ROW)
        return Step::row;
    if (result == SQLITE_DONE)
        return Step::done;
    m_stepError = errorOf(m_connection, result);
    return Step::failed;
}

std::optional<StoreError> StoreStatement::run()
{
    for (;;) {
        switch (step()) {
        // Rows are discarded, but the statement still has to be stepped until it is done.
        case Step::row:
            continue;
        case Step::done:
            return std::nullopt;
        case Step::failed:
            return error();
        }
    }
}

StoreError StoreStatement::error() const
{
    return m_stepError.value_or(StoreError{SQLITE_ERROR, QStringLiteral("no failure recorded")});
}

void StoreStatement::reset()
{
    // Rewinding comes first, because SQLite refuses new binds on a statement that is still
    // mid-run. A rewind alone keeps the old bindings, hence the separate clear.
    sqlite3_reset(m_statement.get());
    sqlite3_clear_bindings(m_statement.get());
    m_bindError.reset();
    m_stepError.reset();
}

bool StoreStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement.get(), column) == SQLITE_NULL;
}

qint64 StoreStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement.get(), column);
}

double StoreStatement::real(int column) const
{
    return sqlite3_column_double(m_statement.get(), column);
}

QString StoreStatement::text(int column) const
{
    // The text is fetched before its byte count, because fetching may convert the value to UTF-8
    // and the count must describe that form. A NULL column gives a null pointer and length 0,
    // hence an empty string.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement.get(), column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement.get(), column));
}

std::optional<QString> StoreStatement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::optional<StoreStatement> StoreSession::prepare(const char *sql, StoreError *error)
{
    sqlite3_stmt *statement = nullptr;
    const int result = sqlite3_prepare_v2(m_connection, sql, -1, &statement, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement);
        if (error)
            *error = errorOf(m_connection, result);
        return std::nullopt;
    }
    return StoreStatement(m_connection, statement);
}

std::optional<StoreError> StoreSession::execute(const char *sql)
{
    const int result = sqlite3_exec(m_connection, sql, nullptr, nullptr, nullptr);
    if (result != SQLITE_OK)
        return errorOf(m_connection, result);
    return std::nullopt;
}

qint64 StoreSession::changes() const
{
    return sqlite3_changes64(m_connection);
}

} // namespace talvenor
