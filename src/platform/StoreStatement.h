#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace talvenor {

// A failure of the persistent store: the store's own result code and its description.
struct StoreError {
    int code = 0;
    QString message;

    // A failure that says the file itself is damaged (not a database, or a malformed page).
    bool isDamage() const;
    // A damage failure found by our own checks rather than by a statement.
    static StoreError damage(const QString &message);
};

// One prepared statement of the persistent store. Values only ever reach the SQL through bound
// parameters (numbered from 1); the statement text itself is always a constant of the caller.
// Used on the thread that holds the container's lock, like the connection it came from.
class StoreStatement {
public:
    enum class Step { row, done, failed };

    StoreStatement(StoreStatement &&) noexcept;
    StoreStatement &operator=(StoreStatement &&) noexcept;
    ~StoreStatement();

    void bindNull(int index);
    void bind(int index, qint64 value);
    void bind(int index, double value);
    void bind(int index, const QString &value);
    void bind(int index, const std::optional<QString> &value);
    // The first bind that failed, if any; step() reports it.
    const std::optional<StoreError> &bindError() const { return m_bindError; }

    Step step();
    // Steps a statement that returns no rows; the error, if any.
    std::optional<StoreError> run();
    // The failure of the last step().
    StoreError error() const;
    // Clears the bindings and rewinds, so the statement can run again.
    void reset();

    bool isNull(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;

private:
    friend class StoreSession;
    StoreStatement(sqlite3 *connection, sqlite3_stmt *statement);
    void noteBind(int result);

    struct Finalizer {
        void operator()(sqlite3_stmt *statement) const;
    };
    sqlite3 *m_connection = nullptr;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
    std::optional<StoreError> m_bindError;
    std::optional<StoreError> m_stepError;
};

// The connection as one operation sees it, inside its transaction.
class StoreSession {
public:
    explicit StoreSession(sqlite3 *connection)
        : m_connection(connection)
    {
    }

    // A statement, or the reason it could not be prepared.
    std::optional<StoreStatement> prepare(const char *sql, StoreError *error);
    // Runs SQL without parameters and without results (schema changes).
    std::optional<StoreError> execute(const char *sql);
    // Rows changed by the last insert, update or delete.
    qint64 changes() const;

private:
    sqlite3 *m_connection;
};

} // namespace talvenor
