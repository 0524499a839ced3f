#pragma once

#include "theme/ThemeDefinition.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace talvenor {

// One state of the theme being edited: what an undo step brings back, and what the previews
// hold still while an image is dragged. Equal when all four fields are equal (a definition
// holding NaN never is). Pure; any thread.
struct ThemeEditorSnapshot {
    using Assets = ThemeAssetData;
    using AssetNames = std::map<ThemeAssetRole, QString>;

    ThemeDefinition definition;
    // Image bytes of each role that has an image (those of an opened theme stay in its package).
    Assets assets;
    std::optional<ThemeFontAsset> fontAsset;
    // The file each image was imported from, for display only.
    AssetNames assetNames;

    bool operator==(const ThemeEditorSnapshot &) const = default;
};

namespace themeDefinition {

// Which tokens an edit changed, for deciding whether two edits make one undo step: the JSON
// member paths that differ between the two manifests (".capsule.background.scale"), in member
// name order, joined by ",". Identical definitions give the empty text. A definition JSON cannot
// hold (NaN) gives a fresh UUID text instead, so that edit never merges with another.
QString changedKeyPaths(const ThemeDefinition &previous, const ThemeDefinition &current);

} // namespace themeDefinition

} // namespace talvenor
