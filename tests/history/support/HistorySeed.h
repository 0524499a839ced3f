#pragma once

#include <QDateTime>
#include <QStringList>

namespace talvenor {
class PersistenceContainer;
}

namespace talvenor::testing {

// Writes `count` rows straight into the store in one transaction (a long history in a moment):
// texts taken in turn from `texts`, one second apart from `oldest` on, applications in turn
// from `applications`, no audio. False when the store refused them.
bool seedRecordings(PersistenceContainer &container, int count, const QDateTime &oldest, const QStringList &texts,
                    const QStringList &applications);

} // namespace talvenor::testing
