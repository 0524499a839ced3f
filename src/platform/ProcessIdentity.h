#pragma once

#include <QString>

#include <optional>

namespace talvenor {

// The executable a running process was started from (its "bundle location"), or none when
// the process does not exist or cannot be inspected.
std::optional<QString> processExecutablePath(qint64 pid);
// This process's own executable.
QString currentExecutablePath();
qint64 currentProcessId();

} // namespace talvenor
