#pragma once

#include "theme/ThemeTokens.h"

#include <QString>

#include <set>

namespace talvenor {

struct ThemeDefinition;

using ThemeAssetRoleSet = std::set<ThemeAssetRole>;

// The one gate every definition passes before it is trusted: a fixed list of rules in a fixed
// order, the first failing rule thrown as ThemeValidationError. Nothing is repaired or clamped.
// Pure; any thread.
namespace themeDefinitionValidator {

// The installed package is named "<id>.tlvtheme", which a file name of 255 bytes must hold.
inline constexpr qsizetype kMaximumThemeIdLength = 255 - qsizetype(sizeof ".tlvtheme" - 1);

// availableAssets: the roles whose image data accompanies the definition.
void validate(const ThemeDefinition &definition, const ThemeAssetRoleSet &availableAssets);

// One surface against the room it offers; both ends of the corner radius range are included.
void validateLayout(const ThemeSurfaceStyle &surface, double availableWidth, double availableHeight,
                    double minimumCornerRadius, double maximumCornerRadius,
                    const ThemeAssetRoleSet &availableAssets);

// ^[a-z0-9][a-z0-9._-]*$: the characters a theme id may hold (its length is checked apart).
bool isValidThemeId(const QString &id);

// Every channel finite and in 0...1.
bool paletteIsValid(const ThemeColorPalette &palette);

} // namespace themeDefinitionValidator

} // namespace talvenor
