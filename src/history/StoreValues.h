#pragma once

#include "platform/StoreStatement.h"

#include <QDateTime>
#include <QUuid>

// How the entities' values are kept in the store's columns.
namespace talvenor::storeValues {

// Ids: the canonical upper-case text.
QString idText(const QUuid &id);
QUuid uuidAt(const StoreStatement &row, int column);
// Times: milliseconds since 1970 in UTC; an invalid time is stored empty.
void bindTime(StoreStatement &statement, int index, const QDateTime &time);
QDateTime timeAt(const StoreStatement &row, int column);

} // namespace talvenor::storeValues
