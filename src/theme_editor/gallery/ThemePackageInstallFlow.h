#pragma once

#include "theme/ThemeRecord.h"

#include <QString>

#include <optional>

namespace talvenor {

class AlertPresenter;
class ThemeStore;

// Installing a theme package file the user chose or opened with the program: the one home of
// that flow, used by the gallery's Import and by packages opened from outside. Main thread only;
// the questions and alerts run modally.
namespace themePackageInstall {

// Reads and checks the package; throws ThemeError with the check's sentence. The one place the
// flow reads a package, so a reader that works off the main thread replaces this alone.
ThemeRecord readPackage(const QString &filePath);

// Reads the package, refuses the Default Theme's id, asks before replacing an installed theme
// (naming the package's name and version) and installs the very record that was read and
// confirmed, never a second reading of the file. Returns the installed theme's id; none when the
// user declined the replacement or the install failed, in which case an alert gave the reason.
std::optional<QString> installFromFile(const QString &filePath, ThemeStore &store, AlertPresenter &alerts);

} // namespace themePackageInstall

} // namespace talvenor
