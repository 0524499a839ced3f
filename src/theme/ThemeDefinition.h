#pragma once

#include "theme/ThemeTokens.h"

#include <QString>

#include <optional>

namespace talvenor {

// The whole of one theme as data: its manifest. Two definitions with one id are the same theme
// in the library, although equality compares every field.
struct ThemeDefinition {
    static constexpr qint64 kCurrentSchemaVersion = 3;

    qint64 schemaVersion = kCurrentSchemaVersion;
    QString id;
    QString name;
    QString version;
    QString author;
    std::optional<QString> themeDescription;
    ThemeColorPalette palette;
    ThemeActionColorStyles actions;
    ThemeFeedbackColors feedback;
    ThemeTypography typography;
    ThemeWaveformTokens waveform;
    ThemeCapsuleSizeTokens capsuleSize;
    ThemeSurfaceStyle capsule;
    ThemeSurfaceStyle resultPanel;
    bool operator==(const ThemeDefinition &) const = default;
};

namespace themeAssetRole {

// The surface whose layer shows the role's image: a background role's image belongs to that
// surface's background, a foreground role's to its foreground decoration.
using SurfaceMember = ThemeSurfaceStyle ThemeDefinition::*;
SurfaceMember surfaceKeyPath(ThemeAssetRole role);

} // namespace themeAssetRole

} // namespace talvenor
