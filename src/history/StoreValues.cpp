/*
 * Converts ids and times to the store's column values and back.
 */
#include "history/StoreValues.h"

#include <QTimeZone>

namespace talvenor::storeValues {

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QUuid uuidAt(const StoreStatement &row, int column)
{
    // Text that is no UUID gives a null id, not an error.
    return QUuid::fromString(row.text(column));
}

void bindTime(StoreStatement &statement, int index, const QDateTime &time)
{
    if (time.isValid())
        statement.bind(index, time.toMSecsSinceEpoch());
    else
        statement.bindNull(index);
}

QDateTime timeAt(const StoreStatement &row, int column)
{
    // Mirrors bindNull() above: an invalid time comes back invalid.
    if (row.isNull(column))
        return {};
    return QDateTime::fromMSecsSinceEpoch(row.integer(column), QTimeZone::utc());
}

} // namespace talvenor::storeValues
