#pragma once

#include <QString>

namespace talvenor::testing {

// Paths and helpers shared by the tests.
QString sourceDir();                  // the repository root
QString buildDir();                   // the CMake build folder
QString helperProgram(const QString &name); // an executable built under tests/
// True inside scripts/with-desktop (a private X display, D-Bus, sound server and keyring).
bool insideHeadlessDesktop();

} // namespace talvenor::testing
