/*
 * Relates image roles to their package entries, their place as background or foreground and the
 * surface they belong to, and decides when a progress fill shows.
 */
#include "theme/ThemeTokens.h"

#include "theme/ThemeDefinition.h"

namespace talvenor {

QString themeAssetRole::packagePath(ThemeAssetRole role)
{
    return QStringLiteral("assets/") + kThemeAssetRoleTable.text(role) + QStringLiteral(".png");
}

bool themeAssetRole::isBackgroundRole(ThemeAssetRole role)
{
    return role == ThemeAssetRole::capsuleBackground || role == ThemeAssetRole::panelBackground;
}

// Gives a pointer to member rather than a surface, so the caller applies it to a ThemeDefinition
// of its own.
themeAssetRole::SurfaceMember themeAssetRole::surfaceKeyPath(ThemeAssetRole role)
{
    switch (role) {
    case ThemeAssetRole::capsuleBackground:
    case ThemeAssetRole::capsuleForeground:
        return &ThemeDefinition::capsule;
    case ThemeAssetRole::panelBackground:
    case ThemeAssetRole::panelForeground:
        break;
    }
    return &ThemeDefinition::resultPanel;
}

bool themeSurfaceStyle::showsProgressFill(ThemeLayerKind backgroundKind, ThemeProgressStyle style)
{
    return backgroundKind == ThemeLayerKind::fill || style != ThemeProgressStyle::hiddenProgress;
}

} // namespace talvenor
