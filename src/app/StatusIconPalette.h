#pragma once

#include "platform/TrayPanelAppearance.h"

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>

namespace talvenor {

// How the status icons are coloured for the panel they sit on. The bundled icons are monochrome
// templates: only their shape counts, and they are filled with one glyph colour.
namespace statusIconPalette {

inline constexpr QRgb kDarkGlyph = 0xFF2C2C2E;
inline constexpr QRgb kLightGlyph = 0xFFF2F2F7;

// The colour the tray asks for; else the dark or the light glyph, whichever stands out more on
// the panel; else the one that suits the desktop palette's windows.
QColor glyphColour(const TrayPanelColours &panel, const QPalette &desktop);
// The template at `path` filled with `glyph`, at the sizes trays ask for.
QIcon tintedIcon(const QString &path, const QColor &glyph);

} // namespace statusIconPalette
} // namespace talvenor
