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
    // PNG bytes by role; roles without an image are absent.
    std::map<ThemeAssetRole, QByteArray> assets;
    std::optional<ThemeFontAsset> fontAsset;

    const QString &id() const { return definition.id; }
};

namespace themeRecord {

// The order in which the editor lists themes: by name, then by id, as the user's locale sorts
// them.
inline bool isInDisplayOrder(const ThemeRecord &a, const ThemeRecord &b)
{
    if (const int byName = QString::localeAwareCompare(a.definition.name, b.definition.name); byName != 0)
        return byName < 0;
    return QString::localeAwareCompare(a.id(), b.id()) < 0;
}

} // namespace themeRecord

} // namespace talvenor
