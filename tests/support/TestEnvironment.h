#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace talvenor::testing {

// Paths and helpers shared by the tests.
QString sourceDir();                  // the repository root
QString buildDir();                   // the CMake build folder
QString helperProgram(const QString &name); // an executable built under tests/
// True inside scripts/with-desktop (a private X display, D-Bus, sound server and keyring).
bool insideHeadlessDesktop();
// A command's standard output, trimmed; a test failure when it does not finish cleanly in 10 s.
QString runCheckedCommand(const QString &program, const QStringList &arguments);
// A file's bytes; empty when it cannot be read.
QByteArray readFileBytes(const QString &path);

} // namespace talvenor::testing
