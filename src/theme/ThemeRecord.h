#pragma once

#include "theme/ThemeDefinition.h"

#include <QByteArray>

#include <map>
#include <optional>

namespace talvenor {

enum class ThemeProvenance { bundled, installed };

// A theme ready for use: a validated definition with where it came from, its images and its
// embedded font. Identified by its definition's id; records have no equality of their own.
struct ThemeRecord {
    ThemeDefinition definition;
    ThemeProvenance provenance = ThemeProvenance::installed;
    // PNG bytes by role; roles without an image are absent. An installed theme's bytes stay in
    // its package until something draws them.
    ThemeAssetData assets;
    std::optional<ThemeFontAsset> fontAsset;

    const QString &id() const { return definition.id; }
};

} // namespace talvenor
