#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace talvenor {

namespace permissionRelaunch {

inline constexpr auto kParentArgument = "--permission-relaunch-parent";

// The parent's pid from this process's arguments: the value after the first
// "--permission-relaunch-parent", a signed 32-bit decimal (optional sign, digits only).
std::optional<qint64> parentPid(const QStringList &arguments);

// Whether the running instance (`candidatePid`, started from `candidateLocation`) is the
// parent that relaunched this process: same pid as named in the arguments, and the same
// executable (or both unknown).
bool isPermissionRelaunchParent(const QStringList &ownArguments, qint64 candidatePid,
                                const std::optional<QString> &candidateLocation,
                                const std::optional<QString> &ownLocation);

// The arguments that start a new instance as the relaunch child of `parentPid`.
QStringList childArguments(qint64 parentPid);

} // namespace permissionRelaunch
} // namespace talvenor
