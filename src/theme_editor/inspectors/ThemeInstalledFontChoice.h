#pragma once

#include "platform/InstalledFontCatalog.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace talvenor {

// One installed font the font picker offers; its PostScript name is its identity in lists.
struct ThemeInstalledFontChoice {
    QString postScriptName;
    // The full name, else family and style, else the PostScript name.
    QString displayName;
    // The file the font is read from; none when the configuration names none.
    std::optional<QString> filePath;
    // True for a font of the system's folders (or without a file); false for the user's own.
    bool isSystem = true;
    bool operator==(const ThemeInstalledFontChoice &) const = default;
};

// How installed faces become the picker's list. Pure; any thread.
namespace themeInstalledFonts {

// The face's choice, or none when its PostScript name is already in `seen` (a name is offered
// once); the name is added to `seen`.
std::optional<ThemeInstalledFontChoice> lookup(const InstalledFontFace &face, QSet<QString> &seen);
// The choices of the faces in their order, each name once, sharing `seen`.
QList<ThemeInstalledFontChoice> resolveAll(const QList<InstalledFontFace> &faces, QSet<QString> &seen);
// Every face of the catalog once, sorted by display name under the user's locale, keeping the
// configuration's order among names that compare equal.
QList<ThemeInstalledFontChoice> installedChoices(const InstalledFontCatalog &catalog);
// Whether the query is empty, or the display or PostScript name contains it, ignoring case.
bool matches(const ThemeInstalledFontChoice &choice, const QString &query);

} // namespace themeInstalledFonts

} // namespace talvenor
