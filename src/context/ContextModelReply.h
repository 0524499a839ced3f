#pragma once

#include "context/ContextSnapshotData.h"
#include "context/UserProfileData.h"

#include <QString>

#include <optional>

// Reading the language model's snapshot and profile replies, which may wrap their JSON object in
// words or code fences. Nothing here logs: the callers decide what an unreadable reply means.
namespace talvenor::contextModelReply {

// The first object in `reply` with at most one level of nested objects (a deeper object yields
// its first inner part that fits); failing that, the trimmed reply when it is braced; else nothing.
std::optional<QString> extractJSONObject(const QString &reply);

std::optional<ContextSnapshotData> decodeSnapshot(const QString &reply);
std::optional<UserProfileData> decodeProfile(const QString &reply);

} // namespace talvenor::contextModelReply
