#pragma once

// A theme library over a temporary folder, for tests and benchmarks that link the theme area.
#include "platform/PreferenceStore.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeFileSystem.h"
#include "theme/ThemeStore.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <optional>

namespace talvenor::testing {

// The Default Theme as a build ships it, read from its package under `buildFolder`.
inline ThemeRecord builtDefaultTheme(const QString &buildFolder = buildDir())
{
    return builtInDefaultTheme::record(buildFolder + QStringLiteral("/resources/Themes/default.tlvtheme"));
}

struct ThemeLibraryOptions {
    // Folder and package work on the library's worker thread, as in the program.
    bool readsInBackground = false;
    // The build's Default Theme when none.
    std::optional<ThemeRecord> defaultTheme = std::nullopt;
};

// The preference file and the "Themes" folder inside a temporary folder, file work through `Files`
// (a ThemeFileSystem), nothing preinstalled, the wall clock's time. The library has read the
// empty folder once constructed, unless it reads in the background.
template <typename Files = ThemeFileSystem>
struct TemporaryThemeLibrary {
    explicit TemporaryThemeLibrary(ThemeLibraryOptions options = {})
        : store(ThemeStore::Dependencies{
              .defaults = preferences,
              .files = files,
              .themesDirectory = themesFolder(),
              .defaultTheme = options.defaultTheme ? std::move(*options.defaultTheme) : builtDefaultTheme(),
              .preinstallPackages = {},
              .resetsEarlierScheme = false,
              .now = [] { return QDateTime::currentDateTime(); },
              .readsInBackground = options.readsInBackground,
          })
    {
    }

    QString themesFolder() const { return root.filePath(QStringLiteral("Themes")); }

    QTemporaryDir root;
    PreferenceStore preferences{root.filePath(QStringLiteral("preferences.json"))};
    Files files;
    ThemeStore store;
};

} // namespace talvenor::testing
