#pragma once

#include <QString>

namespace talvenor::testing {

// How many threads of this process carry `name` right now, as the system keeps it (the first
// 15 bytes on Linux; a longer name is cut the same way before it is compared). A thread that has
// ended is not counted.
int threadsNamed(const QString &name);

} // namespace talvenor::testing
