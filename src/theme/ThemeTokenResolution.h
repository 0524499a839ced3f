#pragma once

#include "theme/ThemeDefinition.h"
#include "theme/ThemeTokens.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QSizeF>

#include <map>
#include <optional>
#include <vector>

// How tokens become drawable values. Everything here is a pure function of its inputs, except
// that the font choices write a line to the log when they fall back to the system font.
namespace talvenor {

enum class ThemeTextStyleSelector { capsuleText, resultBody, resultAction };

namespace themeColor {

// The role's colour under `palette`, as stored (a checked palette holds only 0...1); white and
// black ignore it. Mixing works on these values; only a drawn colour is limited (toQColor).
ThemeColor roleColor(ThemeColorRole role, const ThemeColorPalette &palette);
// The role's colour drawn on its own, as the editor's swatches and palette wells show it: opaque,
// each channel limited to 0...1.
QColor drawnRoleColor(ThemeColorRole role, const ThemeColorPalette &palette);
// The reference mixed linearly toward its overlay's colour, with the reference's opacity as
// alpha; both opacities are limited to 0...1 first.
ThemeColor entryValue(const ThemeColorPalette &palette, const ThemeColorReference &reference);
ThemeColor resolvedColor(const ThemeColorReference &reference, const ThemeDefinition &theme);
// Each channel limited to 0...1 (Qt would otherwise make an extended-range colour).
QColor toQColor(const ThemeColor &color);

} // namespace themeColor

namespace themeTypography {

// The style's point size in the theme's font: the embedded font when `asset` carries the
// reference's PostScript name, else the installed font of that name, else the system font
// (writing "[Theme] Embedded font unavailable: NAME" or "[Theme] System font unavailable: NAME").
// The style's weight is left to the caller.
QFont font(ThemeTextStyleSelector style, const ThemeDefinition &theme, const std::optional<ThemeFontAsset> &asset);
// The same choice from bare values; `bold` asks for the bold face of whatever font is chosen.
QFont fontFor(bool isEmbedded, const QString &postScriptName, const std::optional<ThemeFontAsset> &asset, bool bold,
              double pointSize);

} // namespace themeTypography

// The pixel width and height of encoded image bytes, none when they cannot be read.
std::optional<QSizeF> themeImagePixelSize(const QByteArray &data);
// The same for an asset; one named in its package answers from what the package reader found,
// without reading the file.
std::optional<QSizeF> themeImagePixelSize(const ThemeAssetBytes &image);

namespace themeSurfaceStyle {

// How far the surface's unclipped image layers (one image pixel per point, times their scale,
// centred and then offset) reach beyond a surface of `size`, edge by edge.
ThemeInsets imageOverflowInsets(const ThemeSurfaceStyle &surface, const ThemeAssetData &images, QSizeF size);

} // namespace themeSurfaceStyle

} // namespace talvenor
