#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace talvenor {

class AlertPresenter;
class ThemeStore;

// Installing a theme package file the user chose or opened with the program: the one home of
// that flow, used by the gallery's Import and by packages opened from outside. Main thread only;
// the questions and alerts run modally.
namespace themePackageInstall {

// The installed theme's id; none when the user declined the replacement or the install failed,
// in which case an alert gave the reason.
using InstallDone = std::function<void(const std::optional<QString> &installedThemeID)>;

// Reads and checks the package through the library (off the main thread where the library reads
// in the background), refuses the Default Theme's id, asks before replacing an installed theme
// (naming the package's name and version) and installs the very record that was read and
// confirmed, never a second reading of the file. `done` runs on the main thread; with a library
// that works on the calling thread it has run when the call returns.
void installFromFile(const QString &filePath, ThemeStore &store, AlertPresenter &alerts, InstallDone done);

} // namespace themePackageInstall

} // namespace talvenor
