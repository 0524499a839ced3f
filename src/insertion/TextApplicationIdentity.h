#pragma once

#include "platform/Workspace.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace talvenor {

// Which running instance of an application a target belongs to: a relaunched application
// that reuses the process id has another launch date.
struct TextApplicationIdentity {
    qint64 pid = 0;
    std::optional<QString> bundleID;
    std::optional<QDateTime> launchDate;
    bool operator==(const TextApplicationIdentity &) const = default;

    // The running application this identity names, looked up by process id; none when it
    // quit, was relaunched, or the identity has no launch date to compare.
    std::optional<RunningApplication> runningApplication(
        const std::function<std::optional<RunningApplication>(qint64)> &lookUp) const;
};

} // namespace talvenor
