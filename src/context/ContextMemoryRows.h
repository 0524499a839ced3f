#pragma once

#include "context/ContextSnapshotData.h"
#include "context/UserProfileData.h"
#include "history/ContextSnapshot.h"
#include "history/UserProfile.h"

#include <QDateTime>
#include <QString>

// A snapshot or profile as the store keeps it: a new random id, the time it was made, each text
// field as it is, each list as the compact text of a JSON array, and the model's whole reply,
// which is what loading reads back.
namespace talvenor::contextMemoryRows {

ContextSnapshot snapshotRow(const ContextSnapshotData &snapshot, const QString &reply, const QDateTime &createdAt);
// The row comes active; storing it makes every other profile inactive.
UserProfile profileRow(const UserProfileData &profile, const QString &reply, const QDateTime &createdAt);

} // namespace talvenor::contextMemoryRows
