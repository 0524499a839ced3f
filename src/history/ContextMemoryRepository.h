#pragma once

#include "history/ContextSnapshot.h"
#include "history/UserProfile.h"
#include "platform/StoreStatement.h"

#include <QList>

#include <optional>
#include <variant>

namespace talvenor {

class PersistenceContainer;

// The context memory's snapshots and profiles in the persistent store (the history rows it
// learns from come from RecordingRepository::fetchSince). Rows of these two entities are never
// deleted. Each call is one transaction. Any thread.
class ContextMemoryRepository {
public:
    explicit ContextMemoryRepository(PersistenceContainer &container);

    std::optional<StoreError> insertSnapshot(const ContextSnapshot &snapshot);
    // Rewrites the snapshot with the same id.
    std::optional<StoreError> updateSnapshot(const ContextSnapshot &snapshot);
    std::variant<QList<ContextSnapshot>, StoreError> snapshotsSince(const QDateTime &start);
    std::variant<std::optional<ContextSnapshot>, StoreError> latestSnapshot();

    // Stores `profile` as the one active profile: every active one becomes inactive in the same
    // transaction, so a failure leaves the earlier profile in force.
    std::optional<StoreError> replaceActiveProfile(UserProfile profile);
    // Rewrites the profile with the same id.
    std::optional<StoreError> updateProfile(const UserProfile &profile);
    std::variant<std::optional<UserProfile>, StoreError> activeProfile();

private:
    PersistenceContainer &m_container;
};

} // namespace talvenor
