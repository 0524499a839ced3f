#pragma once

#include "platform/StoreStatement.h"

#include <QList>

#include <optional>

// The two shapes every entity query takes inside an operation of the store.
namespace talvenor::storeQueries {

// Runs one statement that returns no rows, its parameters bound by `bind`. With `mustChange`,
// a statement that changed no row is a failure (the row it meant is gone).
template<typename Bind>
std::optional<StoreError> run(StoreSession &session, const char *sql, Bind bind, bool mustChange = false)
{
    StoreError error;
    auto statement = session.prepare(sql, &error);
    if (!statement)
        return error;
    bind(*statement);
    if (auto failure = statement->run())
        return failure;
    if (mustChange && session.changes() == 0)
        return StoreError{0, QStringLiteral("the row is no longer in the store")};
    return std::nullopt;
}

// Fills `out` with `read` of every row of a query, its parameters bound by `bind`. Whatever
// `out` held goes, so an operation that runs again does not keep rows of its first run.
template<typename T, typename Bind, typename Read>
std::optional<StoreError> collect(StoreSession &session, const char *sql, Bind bind, Read read, QList<T> &out)
{
    out.clear();
    StoreError error;
    auto statement = session.prepare(sql, &error);
    if (!statement)
        return error;
    bind(*statement);
    StoreStatement::Step step;
    while ((step = statement->step()) == StoreStatement::Step::row)
        out.append(read(*statement));
    if (step == StoreStatement::Step::failed)
        return statement->error();
    return std::nullopt;
}

inline void bindNothing(StoreStatement &) {}

} // namespace talvenor::storeQueries
