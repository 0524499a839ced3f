#pragma once

#include "core/EnumTable.h"
#include "theme/ThemeAssetBytes.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

// The design tokens of a theme: plain values with field-by-field equality (a NaN field never
// compares equal). What values are allowed is ThemeDefinitionValidator's business; how a token
// becomes a colour or a font belongs to the painters.
namespace talvenor {

// Declaration order is the order of every role list.
enum class ThemeColorRole { primary, secondary, accent, success, warning, danger, white, black };

inline constexpr EnumTable<ThemeColorRole, 8> kThemeColorRoleTable{{{
    {ThemeColorRole::primary, "primary"},
    {ThemeColorRole::secondary, "secondary"},
    {ThemeColorRole::accent, "accent"},
    {ThemeColorRole::success, "success"},
    {ThemeColorRole::warning, "warning"},
    {ThemeColorRole::danger, "danger"},
    {ThemeColorRole::white, "white"},
    {ThemeColorRole::black, "black"},
}}};

enum class ThemeLayerKind { fill, image };

inline constexpr EnumTable<ThemeLayerKind, 2> kThemeLayerKindTable{{{
    {ThemeLayerKind::fill, "fill"},
    {ThemeLayerKind::image, "image"},
}}};

enum class ThemeProgressStyle { maskedProgress, hiddenProgress };

inline constexpr EnumTable<ThemeProgressStyle, 2> kThemeProgressStyleTable{{{
    {ThemeProgressStyle::maskedProgress, "maskedProgress"},
    {ThemeProgressStyle::hiddenProgress, "hiddenProgress"},
}}};

// The four image slots; the stored texts are not the case names.
enum class ThemeAssetRole { capsuleBackground, capsuleForeground, panelBackground, panelForeground };

inline constexpr EnumTable<ThemeAssetRole, 4> kThemeAssetRoleTable{{{
    {ThemeAssetRole::capsuleBackground, "capsule-background"},
    {ThemeAssetRole::capsuleForeground, "capsule-foreground"},
    {ThemeAssetRole::panelBackground, "panel-background"},
    {ThemeAssetRole::panelForeground, "panel-foreground"},
}}};

inline constexpr auto kAllThemeAssetRoles = kThemeAssetRoleTable.allCases();

enum class ThemeFontSourceKind { system, embedded };

inline constexpr EnumTable<ThemeFontSourceKind, 2> kThemeFontSourceKindTable{{{
    {ThemeFontSourceKind::system, "system"},
    {ThemeFontSourceKind::embedded, "embedded"},
}}};

enum class ThemeFontFormat { ttf, otf };

inline constexpr EnumTable<ThemeFontFormat, 2> kThemeFontFormatTable{{{
    {ThemeFontFormat::ttf, "ttf"},
    {ThemeFontFormat::otf, "otf"},
}}};

enum class ThemeFontWeight { regular, medium, semibold, bold };

inline constexpr EnumTable<ThemeFontWeight, 4> kThemeFontWeightTable{{{
    {ThemeFontWeight::regular, "regular"},
    {ThemeFontWeight::medium, "medium"},
    {ThemeFontWeight::semibold, "semibold"},
    {ThemeFontWeight::bold, "bold"},
}}};

// Colours. Channels and opacities are fractions of 1.

struct ThemePaletteColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const ThemePaletteColor &) const = default;
};

struct ThemeColorPalette {
    ThemePaletteColor primary;
    ThemePaletteColor secondary;
    ThemePaletteColor accent;
    ThemePaletteColor success;
    ThemePaletteColor warning;
    ThemePaletteColor danger;
    bool operator==(const ThemeColorPalette &) const = default;
};

struct ThemeColorOverlay {
    ThemeColorRole role = ThemeColorRole::white;
    double opacity = 0;
    bool operator==(const ThemeColorOverlay &) const = default;
};

// Every place where a theme names a colour holds one of these.
struct ThemeColorReference {
    ThemeColorRole role = ThemeColorRole::primary;
    double opacity = 1;
    std::optional<ThemeColorOverlay> overlay;
    bool operator==(const ThemeColorReference &) const = default;
};

// A resolved colour; never part of a manifest.
struct ThemeColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    bool operator==(const ThemeColor &) const = default;
};

struct ThemeActionColors {
    ThemeColorReference background;
    ThemeColorReference content;
    ThemeColorReference border;
    bool operator==(const ThemeActionColors &) const = default;
};

struct ThemeActionColorStyles {
    ThemeActionColors primary;
    ThemeActionColors secondary;
    bool borderEnabled = false;
    double borderWidth = 0;
    bool operator==(const ThemeActionColorStyles &) const = default;
};

struct ThemeFeedbackColors {
    ThemeColorReference progress;
    ThemeColorReference successIndicator;
    ThemeColorReference warningIndicator;
    ThemeColorReference dangerBackground;
    ThemeColorReference dangerContent;
    bool operator==(const ThemeFeedbackColors &) const = default;
};

// Geometry, in points.

// Leading and trailing follow the layout direction.
struct ThemeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;
    bool operator==(const ThemeInsets &) const = default;
};

struct ThemeOffset {
    double x = 0;
    double y = 0;
    bool operator==(const ThemeOffset &) const = default;
};

struct ThemeCapsuleSizeTokens {
    double width = 0;
    double height = 0;
    bool operator==(const ThemeCapsuleSizeTokens &) const = default;
};

struct ThemeWaveformTokens {
    ThemeColorReference color;
    qint64 barCount = 0;
    double barWidth = 0;
    double barSpacing = 0;
    double minimumBarHeight = 0;
    double maximumBarHeight = 0;
    bool operator==(const ThemeWaveformTokens &) const = default;
};

// Surfaces.

struct ThemeBackgroundSource {
    ThemeLayerKind kind = ThemeLayerKind::fill;
    // Kept under an image too: usesColorUnderImage may show it.
    ThemeColorReference color;
    std::optional<ThemeAssetRole> asset;
    double scale = 1;
    ThemeOffset offset;
    bool clipsToShape = true;
    bool usesColorUnderImage = false;
    bool operator==(const ThemeBackgroundSource &) const = default;
};

// The decoration drawn above the background and the progress fill.
struct ThemeLayerSource {
    ThemeLayerKind kind = ThemeLayerKind::fill;
    std::optional<ThemeColorReference> fill;
    std::optional<ThemeAssetRole> asset;
    double scale = 1;
    ThemeOffset offset;
    bool clipsToShape = true;
    bool operator==(const ThemeLayerSource &) const = default;
};

struct ThemeSurfaceStyle {
    ThemeBackgroundSource background;
    ThemeLayerSource foregroundDecoration;
    ThemeColorReference content;
    ThemeInsets contentInsets;
    bool borderEnabled = false;
    ThemeColorReference border;
    double borderWidth = 0;
    double cornerRadius = 0;
    ThemeProgressStyle progressStyle = ThemeProgressStyle::maskedProgress;
    bool operator==(const ThemeSurfaceStyle &) const = default;
};

// Typography.

struct ThemeFontReference {
    ThemeFontSourceKind kind = ThemeFontSourceKind::system;
    QString postScriptName;
    // Present exactly for an embedded font once validated.
    std::optional<ThemeFontFormat> format;
    bool operator==(const ThemeFontReference &) const = default;
};

struct ThemeTextStyle {
    double pointSize = 0;
    ThemeFontWeight weight = ThemeFontWeight::regular;
    bool operator==(const ThemeTextStyle &) const = default;
};

struct ThemeTypography {
    ThemeFontReference font;
    ThemeTextStyle capsuleText;
    ThemeTextStyle resultBody;
    ThemeTextStyle resultAction;
    bool operator==(const ThemeTypography &) const = default;
};

// The embedded font that travels beside a definition, never inside its JSON.
// How a view that draws an embedded font finds it. The capsule and the result panel wait for the
// font's registration, so that their first frame shows it; a view that draws many themes at once
// (the gallery's cards) draws in the system font until a worker has registered it, and draws again
// when themeEmbeddedFonts::registrations() announces it.
enum class ThemeFontLookup { waitsForRegistration, systemFontUntilRegistered };

struct ThemeFontAsset {
    ThemeAssetBytes data;
    ThemeFontFormat format = ThemeFontFormat::ttf;
    QString postScriptName;
    // The SHA-256 of `data`, which names the font wherever it is registered; worked out once by
    // the font check, off the main thread when a package is read, since hashing megabytes for
    // each view that draws the font froze the gallery. Empty on an asset made by hand (it is then
    // worked out where needed). Derived from `data`, so it takes no part in equality.
    QByteArray digest = {};
    // Chosen by the view that draws the font; no part of equality either.
    ThemeFontLookup lookup = ThemeFontLookup::waitsForRegistration;
    bool operator==(const ThemeFontAsset &other) const
    {
        return data == other.data && format == other.format && postScriptName == other.postScriptName;
    }
};

// A theme's images by role (PNG bytes); roles without an image are absent.
using ThemeAssetData = std::map<ThemeAssetRole, ThemeAssetBytes>;

namespace themeAssetRole {

// "assets/capsule-background.png" and so on: the role's entry in a package.
QString packagePath(ThemeAssetRole role);
bool isBackgroundRole(ThemeAssetRole role);

} // namespace themeAssetRole

namespace themeSurfaceStyle {

// "hiddenProgress" hides the fill only over an image background.
bool showsProgressFill(ThemeLayerKind backgroundKind, ThemeProgressStyle style);

} // namespace themeSurfaceStyle

} // namespace talvenor
