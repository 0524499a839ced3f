#pragma once

#include "theme/ThemeDefinitionValidator.h"
#include "theme/ThemeRecord.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace talvenor {

// A theme as one file: a ZIP archive ("tlvtheme") holding "manifest.json", the PNG image of each
// role the layers name, and at most one embedded font. Reading checks everything before a
// record exists; writing checks and normalises before anything is written. Failures throw
// ThemeError subclasses: ThemeValidationError with the fixed sentences, ThemeDecodingError,
// ThemeFileError. Pure apart from the files named; any thread.
namespace themePackage {

inline constexpr qint64 kMaximumPackageBytes = 0x2800000;
inline constexpr qint64 kMaximumManifestBytes = 0x10000;
inline constexpr qint64 kMaximumImageBytes = 0x400000;
inline constexpr qint64 kMaximumTotalImageBytes = 0xC00000;
inline constexpr auto kManifestPath = "manifest.json";

// Reads and checks a package file; the record's provenance is `installed`. Never writes. The
// record names its images and font in the file (ThemeAssetBytes) instead of holding them.
ThemeRecord read(const QString &filePath);
// Checks, normalises and writes a new package at filePath, replacing whatever was there. A
// failure after the old file was deleted leaves a partial file: callers that must not lose a
// file write to a temporary name first.
void write(const ThemeDefinition &definition, const ThemeAssetData &assets,
           const std::optional<ThemeFontAsset> &fontAsset, const QString &filePath);

// The font entry that goes with the definition's font reference, checked; none for a system font.
std::optional<ThemeFontAsset> matchFontAsset(const ThemeFontReference &font,
                                             const std::map<QString, QByteArray> &fontsByPath);
// "assets/theme-font.ttf" or "assets/theme-font.otf".
QString fontPath(ThemeFontFormat format);
// The roles named by the asset of the four layers, whatever their kind.
ThemeAssetRoleSet declaredAssetRoles(const ThemeDefinition &definition);

} // namespace themePackage

} // namespace talvenor
