#pragma once

#include <QString>

namespace talvenor {

// Names the calling thread for debuggers, crash reports and the system's process tools. The
// system may keep only the first characters of a long name (15 bytes on Linux).
void setCurrentThreadName(const QString &name);

} // namespace talvenor
