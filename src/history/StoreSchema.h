#pragma once

#include <QList>

namespace talvenor::storeSchema {

// The persistent store's forward migrations, oldest first: entry i brings a store from
// version i to i + 1. Entries are only ever appended; a shipped one never changes.
const QList<const char *> &migrations();

} // namespace talvenor::storeSchema
